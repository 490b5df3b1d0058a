/*
 * Classifies a path, following links, as absent, directory, regular file or other, by opening it
 * for metadata.
 */
#include "platform/path_kind.h"

#include "platform/windows/win.h"

namespace ravlet::platform {

PathKind path_kind(std::string_view path) {
  FileHandle file = windows::open_for_metadata(std::string(path), true);
  if (!file.valid()) return PathKind::absent;
  auto type = windows::type_of_open_file(windows::handle_of(file), false);
  // A handle whose type cannot be read counts as absent too.
  if (!type) return PathKind::absent;
  if (*type == FileType::directory) return PathKind::directory;
  if (*type == FileType::regular) return PathKind::regular_file;
  return PathKind::other;
}

}  // namespace ravlet::platform
