#include "git_files/repository_top.h"

#include "platform/dir.h"
#include "util/path_components.h"

namespace ravlet {

std::optional<std::string> enclosing_repository_top(std::string_view start, UnsureGitEntry unsure) {
  for (std::optional<std::string_view> folder = start; folder; folder = parent_path(*folder)) {
    Expected<platform::FileType> entry = platform::file_type(append_path(*folder, ".git"), false);
    if (entry || (unsure == UnsureGitEntry::taken_as_top && !entry.error().is_not_found())) {
      return std::string(*folder);
    }
  }
  return std::nullopt;
}

}  // namespace ravlet
