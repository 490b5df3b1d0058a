/*
 * Names file types, builds the refusal errors for non-regular files and symbolic links, and reads
 * whole regular files through `RegularFileReader` and the capped reader. The refusal text for a
 * type is made by a single function, `not_regular_message`, so `refused_file_type` can recover the
 * type afterwards by comparing an error's message with each candidate text.
 */
#include "platform/dir.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/system_parts.h"

namespace ravlet::platform {
namespace {

std::string not_regular_message(FileType type) {
  return fmt::format("not a regular file ({})", file_type_description(type));
}

}  // namespace

Error detail::not_regular_file(FileType type) { return Error(not_regular_message(type)); }

Error detail::link_refused(const std::string& path) {
  return Error::format("refusing to use {}: it is a symbolic link", path);
}

std::string_view file_type_description(FileType type) {
  switch (type) {
    case FileType::regular: return "regular file";
    case FileType::directory: return "directory";
    case FileType::symlink: return "symbolic link";
    case FileType::fifo: return "named pipe";
    case FileType::character_device: return "character device";
    case FileType::block_device: return "block device";
    case FileType::socket: return "socket";
    // Unknown falls through to the text after the switch, as would any value outside the
    // enumeration.
    case FileType::unknown: break;
  }
  return "unknown file type";
}

Expected<std::size_t> RegularFileReader::read(char* buffer, std::size_t size) {
  return detail::read_some(file_, buffer, size);
}

Expected<std::string> read_regular_file(const std::string& path, std::size_t limit) {
  auto reader = RegularFileReader::open(path);
  if (!reader) return std::move(reader).error();
  std::string content;
  Status read = detail::read_capped(
      [&reader](char* buffer, std::size_t size) { return reader->read(buffer, size); }, content, limit);
  if (!read) return std::move(read).error();
  return content;
}

// Only a bare error can match: one that carries causes never does. Regular and directory are not
// among the candidates, so an error naming either gives nothing.
std::optional<FileType> refused_file_type(const Error& error) {
  if (!error.causes().empty()) return std::nullopt;
  for (FileType type : {FileType::symlink, FileType::fifo, FileType::character_device, FileType::block_device,
                        FileType::socket, FileType::unknown}) {
    if (error.message() == not_regular_message(type)) return type;
  }
  return std::nullopt;
}

std::string skipped_file_message(FileType type) {
  return fmt::format("not a regular file ({}); skipped", file_type_description(type));
}

}  // namespace ravlet::platform
