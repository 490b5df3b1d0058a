#pragma once
// Where a repository keeps its own files, found from its top directory as Git finds them:
// ".git" a folder, or a file naming one ("gitdir: "), and "commondir" inside either naming the
// folder that linked work trees share. Git itself is never run for this.

#include <optional>
#include <string>
#include <vector>

#include "git_files/user_git_environment.h"

namespace ravlet {

// `git_dir` holds the index, HEAD and the work-tree configuration; `common_dir` the
// configuration, "info/exclude", the objects and the references. The same folder unless
// "commondir" names another.
struct GitDirectories {
  std::string git_dir;
  std::string common_dir;
};

// Nothing when the top directory has no ".git", or a ".git" Git would refuse.
std::optional<GitDirectories> find_git_directories(const std::string& repository_top);

// The repository's exclude file.
std::string info_exclude_file(const GitDirectories& git);

// The repository's configuration files Git may read: its own, then its work tree's.
std::vector<std::string> repository_configuration_files(const GitDirectories& git);

// A variable set that moves the repository's folders, its index or its objects away from
// where the top directory's ".git" says they are.
bool environment_moves_repository(const UserGitEnvironment& environment);

}  // namespace ravlet
