#pragma once
// Where Git keeps the ignore files that do not live in the working tree. Found by reading
// Git's own files; Git itself is never run for this.

#include <optional>
#include <string>

namespace ravlet {

// Read from the environment where a command starts.
struct UserGitEnvironment {
  std::optional<std::string> home;             // HOME, else USERPROFILE
  std::optional<std::string> xdg_config_home;  // XDG_CONFIG_HOME
};

// core.excludesFile from the user's configuration ($XDG_CONFIG_HOME/git/config or
// ~/.config/git/config, then ~/.gitconfig, the later one winning), else the default
// location $XDG_CONFIG_HOME/git/ignore or ~/.config/git/ignore. Nothing when no home is known.
std::optional<std::string> find_global_excludes_file(const UserGitEnvironment& environment);

// Where a repository keeps its index (`git_dir`) and what its linked work trees share
// (`common_dir`): the same directory unless the Git directory (".git", or the one a ".git" file
// names) holds a "commondir" file naming another.
struct GitDirectories {
  std::string git_dir;
  std::string common_dir;
};
std::optional<GitDirectories> find_git_directories(const std::string& repository_top);

// The "info/exclude" file of the repository whose top directory is `repository_top`,
// in its common directory.
std::optional<std::string> find_info_exclude_file(const std::string& repository_top);

}  // namespace ravlet
