#include "platform/fs.h"

#include "platform/system_parts.h"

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

}  // namespace ravlet::platform
