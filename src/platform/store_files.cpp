#include "platform/store_files.h"

#include <algorithm>

#include "platform/system_parts.h"

namespace ravlet::platform {

namespace {

// Opens the file and hands `visit` its size, then each piece read from `offset` on; refuses a file
// that holds more than `max_bytes` from there, also one that grows past that while it is read.
Status read_in_pieces(const std::string& path, std::uint64_t offset, std::uint64_t max_bytes,
                      const std::function<void(std::uint64_t)>& sized,
                      const std::function<bool(std::string_view)>& visit) {
  Expected<detail::OpenFile> opened = detail::open_store_file(path);
  if (!opened) return std::move(opened).error();
  auto too_large = [&] { return Error::format("{} is larger than {} bytes", path, max_bytes); };
  // A reading from where an earlier one stopped finds nothing new at or past the end; a whole
  // reading reads what is there, also what was appended since the file was opened.
  if (offset != 0 && offset >= opened->size) {
    sized(opened->size);
    return {};
  }
  if (opened->size - offset > max_bytes) return too_large();
  sized(opened->size);
  if (offset != 0) {
    if (Status moved = detail::seek_from_start(opened->file, offset); !moved) return moved;
  }
  char buffer[65536];
  std::uint64_t read = 0;
  for (;;) {
    Expected<std::size_t> got = detail::read_some(opened->file, buffer, sizeof buffer);
    if (!got) return std::move(got).error();
    if (*got == 0) break;
    read += *got;
    if (read > max_bytes) return too_large();
    if (!visit(std::string_view(buffer, *got))) break;
  }
  return {};
}

}  // namespace

Expected<std::string> read_store_file(const std::string& path, std::uint64_t max_bytes) {
  std::string content;
  Status read = read_in_pieces(
      path, 0, max_bytes, [&](std::uint64_t size) { content.reserve(static_cast<std::size_t>(size)); },
      [&](std::string_view piece) {
        content.append(piece);
        return true;
      });
  if (!read) return std::move(read).error();
  return content;
}

Status read_store_file_in_pieces(const std::string& path, std::uint64_t max_bytes,
                                 const std::function<bool(std::string_view)>& visit) {
  return read_in_pieces(path, 0, max_bytes, [](std::uint64_t) {}, visit);
}

Expected<StoreFileTail> read_store_file_from(const std::string& path, std::uint64_t offset, std::uint64_t max_bytes) {
  StoreFileTail tail;
  Status read = read_in_pieces(
      path, offset, max_bytes, [&](std::uint64_t size) { tail.size = size; },
      [&](std::string_view piece) {
        // What was appended since the file was opened belongs to the next reading.
        const std::uint64_t wanted = tail.size - offset - tail.bytes.size();
        tail.bytes.append(piece.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), wanted))));
        return tail.bytes.size() < tail.size - offset;
      });
  if (!read) return std::move(read).error();
  return tail;
}

StoreLockFile& StoreLockFile::operator=(StoreLockFile&& other) noexcept {
  if (this != &other) {
    release();
    file_ = std::move(other.file_);
  }
  return *this;
}

StoreLockFile::~StoreLockFile() { release(); }

}  // namespace ravlet::platform
