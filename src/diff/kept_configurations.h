#pragma once
// Git's configuration as a directory of a repository sees it, kept between the diff-scoped
// scans of one process. Every run that reads the working tree must first learn which filter
// programs to switch off, and asking Git stands first on the path of each scan's diff; the
// answer is handed out again only while every file Git reads it from is as it was.

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diff/kept_per_top.h"
#include "git_files/user_git_environment.h"
#include "util/error.h"

namespace ravlet {

// Where Git finds a repository from a directory, each as an absolute path.
struct GitLayout {
  std::string top;
  std::string git_dir;
  std::string common_dir;
};

struct ConfigurationQueries {
  // `git config --null --list --show-origin` as run in the directory, or Git's failure.
  std::function<Expected<std::string>()> list_with_origins;
  // Where Git finds the repository from the directory; nothing outside a work tree. Asked
  // beside every listing: Git names a repository's files relative to the top it found.
  std::function<std::optional<GitLayout>()> layout;
  // Where Git reads its system-wide configuration from; nothing when that cannot be told.
  // Asked at most once.
  std::function<std::optional<std::string>()> system_file;
};

class KeptConfigurations {
 public:
  // `environment` says where Git's global and system files are.
  explicit KeptConfigurations(const UserGitEnvironment& environment);
  ~KeptConfigurations();
  KeptConfigurations(const KeptConfigurations&) = delete;
  KeptConfigurations& operator=(const KeptConfigurations&) = delete;

  // `git config --null --list` as Git would print it in `top`, a top directory: the text kept
  // from an earlier call while no file it came from has changed, else the query's. A listing
  // that failed is that failure, and is never kept.
  Expected<std::string> configuration(const std::string& top, const ConfigurationQueries& queries);

  // How many calls handed out a kept text.
  std::size_t reused() const;

 private:
  struct Kept;
  std::optional<std::vector<std::string>> files_read(const ConfigurationQueries& queries);

  bool environment_allows_;
  std::vector<std::string> user_files_;  // the global files Git may read
  bool reads_system_file_;
  std::mutex system_file_mutex_;
  std::optional<std::optional<std::string>> system_file_;  // once asked
  KeptPerTop<Kept> kept_;
};

// The file named by Git's error from `git config --system --list` when that file is missing
// (in the C locale); nothing for any other text.
std::optional<std::string> unreadable_configuration_file(std::string_view output);

}  // namespace ravlet
