#include "platform/fs.h"

#include <filesystem>
#include <system_error>

#include "platform/system_parts.h"
#include "util/filesystem_path.h"

namespace ravlet::platform {

Expected<std::string> read_file(const std::string& path, std::size_t limit) {
  Expected<detail::OpenFile> opened = detail::open_file(path);
  if (!opened) return std::move(opened).error();
  std::string content;
  if (opened->size > 0 && opened->size <= limit) content.reserve(static_cast<std::size_t>(opened->size));
  const FileHandle& file = opened->file;
  Status read = detail::read_capped(
      [&file](char* buffer, std::size_t size) { return detail::read_some(file, buffer, size); }, content, limit);
  if (!read) return std::move(read).error();
  return content;
}

Expected<ScratchDirectory> ScratchDirectory::make() {
  Expected<std::string> made = detail::make_private_temporary_directory();
  if (!made) return std::move(made).error();
  return ScratchDirectory(std::move(*made));
}

ScratchDirectory::~ScratchDirectory() {
  if (path_.empty()) return;
  // Nothing inside is followed: a link is removed, not its target.
  std::error_code ignored;
  std::filesystem::remove_all(path_from_utf8(path_), ignored);
}

}  // namespace ravlet::platform
