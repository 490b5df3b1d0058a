#include "platform/store_files.h"

#include <algorithm>

#include "platform/system_parts.h"

namespace ravlet::platform {

namespace {

// Opens the file and hands `visit` its size, then each piece read; refuses a file larger than
// `max_bytes`, also one that grows past it while it is read.
Status read_in_pieces(const std::string& path, std::uint64_t max_bytes,
                      const std::function<void(std::uint64_t)>& sized,
                      const std::function<bool(std::string_view)>& visit) {
  Expected<detail::OpenFile> opened = detail::open_store_file(path);
  if (!opened) return std::move(opened).error();
  auto too_large = [&] { return Error::format("{} is larger than {} bytes", path, max_bytes); };
  if (opened->size > max_bytes) return too_large();
  sized(opened->size);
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
      path, max_bytes, [&](std::uint64_t size) { content.reserve(static_cast<std::size_t>(size)); },
      [&](std::string_view piece) {
        content.append(piece);
        return true;
      });
  if (!read) return std::move(read).error();
  return content;
}

Status read_store_file_in_pieces(const std::string& path, std::uint64_t max_bytes,
                                 const std::function<bool(std::string_view)>& visit) {
  return read_in_pieces(path, max_bytes, [](std::uint64_t) {}, visit);
}

Expected<StoreFileTail> read_store_file_from(const std::string& path, std::uint64_t offset, std::uint64_t max_bytes) {
  Expected<detail::OpenFile> opened = detail::open_store_file(path);
  if (!opened) return std::move(opened).error();
  StoreFileTail tail;
  tail.size = opened->size;
  if (offset >= opened->size) return tail;
  if (opened->size - offset > max_bytes) return Error::format("{} is larger than {} bytes", path, max_bytes);
  if (Status moved = detail::seek_from_start(opened->file, offset); !moved) return std::move(moved).error();
  char buffer[65536];
  for (;;) {
    Expected<std::size_t> got = detail::read_some(opened->file, buffer, sizeof buffer);
    if (!got) return std::move(got).error();
    if (*got == 0) break;
    // What was appended since the file was opened belongs to the next reading.
    const std::uint64_t wanted = opened->size - offset - tail.bytes.size();
    tail.bytes.append(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(*got, wanted)));
    if (tail.bytes.size() >= opened->size - offset) break;
  }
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
