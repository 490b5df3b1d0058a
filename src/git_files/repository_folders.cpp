#include "git_files/repository_folders.h"

#include <string_view>

#include "platform/dir.h"
#include "platform/paths.h"
#include "util/path_components.h"

namespace ravlet {
namespace {

// Git drops only the line ends after the one line of ".git" and "commondir" files.
std::string_view without_line_ends(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<GitDirectories> find_git_directories(const std::string& repository_top) {
  std::string dot_git = append_path(repository_top, ".git");
  auto type = platform::file_type(dot_git, true);
  if (!type) return std::nullopt;
  std::string git_dir;
  if (*type == platform::FileType::directory) {
    git_dir = std::move(dot_git);
  } else if (*type == platform::FileType::regular) {
    // A linked work tree or submodule: ".git" is a file naming the real Git directory, in Git's
    // exact form; Git refuses any other.
    auto text = platform::read_regular_file(dot_git);
    if (!text) return std::nullopt;
    constexpr std::string_view kPrefix = "gitdir: ";
    std::string_view target = without_line_ends(*text);
    if (!target.starts_with(kPrefix) || target.size() == kPrefix.size()) return std::nullopt;
    git_dir = platform::join_path(repository_top, target.substr(kPrefix.size()));
  } else {
    return std::nullopt;
  }
  // What the work trees share: Git follows "commondir" whatever ".git" is.
  if (auto common = platform::read_regular_file(append_path(git_dir, "commondir"))) {
    std::string_view common_dir = without_line_ends(*common);
    if (!common_dir.empty()) return GitDirectories{git_dir, platform::join_path(git_dir, common_dir)};
  }
  return GitDirectories{git_dir, git_dir};
}

std::string info_exclude_file(const GitDirectories& git) { return platform::join_path(git.common_dir, "info/exclude"); }

std::vector<std::string> repository_configuration_files(const GitDirectories& git) {
  return {append_path(git.common_dir, "config"), append_path(git.git_dir, "config.worktree")};
}

bool environment_moves_repository(const UserGitEnvironment& environment) {
  return environment.git_dir || environment.work_tree || environment.common_dir || environment.index_file ||
         environment.object_directory;
}

}  // namespace ravlet
