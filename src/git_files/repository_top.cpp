#include "git_files/repository_top.h"

#include "platform/dir.h"
#include "util/path_components.h"

namespace ravlet {

namespace {

// A repository at the top of a drive is named with the separator that follows its drive: "C:"
// alone would mean the drive's current folder.
std::string_view with_drive_root(std::string_view folder, std::string_view start) {
#ifdef _WIN32
  const std::size_t prefix = is_verbatim_path(folder) ? 4 : 0;
  const bool bare_drive = folder.size() == prefix + 2 && folder.back() == ':';
  if (bare_drive && start.size() > folder.size() && is_path_separator(start[folder.size()])) {
    return start.substr(0, folder.size() + 1);
  }
#else
  (void)start;
#endif
  return folder;
}

}  // namespace

bool holds_git_entry(std::string_view folder, UnsureGitEntry unsure) {
  Expected<platform::FileType> entry = platform::file_type(append_path(folder, ".git"), false);
  return entry || (unsure == UnsureGitEntry::taken_as_top && !entry.error().is_not_found());
}

std::optional<std::string> enclosing_repository_top(std::string_view start, UnsureGitEntry unsure) {
  for (std::optional<std::string_view> folder = start; folder; folder = parent_path(*folder)) {
    if (holds_git_entry(*folder, unsure)) return std::string(with_drive_root(*folder, start));
  }
  return std::nullopt;
}

}  // namespace ravlet
