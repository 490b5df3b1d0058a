#pragma once
// The variables that tell Git where the user's files and the repository's are, as a command's
// door read them: each as set, an empty value included. Below the door nothing reads the
// environment; what a variable means to Git is answered in git_files/.

#include <optional>
#include <string>

namespace ravlet {

struct UserGitEnvironment {
  std::optional<std::string> home = std::nullopt;              // HOME
  std::optional<std::string> user_profile = std::nullopt;      // USERPROFILE
  std::optional<std::string> home_drive = std::nullopt;        // HOMEDRIVE
  std::optional<std::string> home_path = std::nullopt;         // HOMEPATH
  std::optional<std::string> xdg_config_home = std::nullopt;   // XDG_CONFIG_HOME
  std::optional<std::string> config_global = std::nullopt;     // GIT_CONFIG_GLOBAL
  std::optional<std::string> config_system = std::nullopt;     // GIT_CONFIG_SYSTEM
  std::optional<std::string> config_nosystem = std::nullopt;   // GIT_CONFIG_NOSYSTEM
  std::optional<std::string> git_dir = std::nullopt;           // GIT_DIR
  std::optional<std::string> work_tree = std::nullopt;         // GIT_WORK_TREE
  std::optional<std::string> common_dir = std::nullopt;        // GIT_COMMON_DIR
  std::optional<std::string> index_file = std::nullopt;        // GIT_INDEX_FILE
  std::optional<std::string> object_directory = std::nullopt;  // GIT_OBJECT_DIRECTORY
};

// A variable Git counts only when it holds something.
inline std::optional<std::string> non_empty(const std::optional<std::string>& value) {
  if (value && value->empty()) return std::nullopt;
  return value;
}

}  // namespace ravlet
