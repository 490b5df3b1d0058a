/*
 * Classifies a path by stat, links followed, as absent, directory, regular file or other.
 */
#include "platform/path_kind.h"

#include <string>

#include <sys/stat.h>

namespace ravlet::platform {

PathKind path_kind(std::string_view path) {
  // Copied into a string because stat needs a nul-terminated text.
  const std::string text(path);
  struct stat info {};
  if (::stat(text.c_str(), &info) != 0) return PathKind::absent;
  if (S_ISDIR(info.st_mode)) return PathKind::directory;
  if (S_ISREG(info.st_mode)) return PathKind::regular_file;
  return PathKind::other;
}

}  // namespace ravlet::platform
