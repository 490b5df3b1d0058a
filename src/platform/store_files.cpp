#include "platform/store_files.h"

#include <algorithm>

#include "platform/system_parts.h"

namespace ravlet::platform {

Expected<std::string> read_store_file(const std::string& path, std::uint64_t max_bytes) {
  Expected<detail::OpenFile> opened = detail::open_store_file(path);
  if (!opened) return std::move(opened).error();
  auto too_large = [&] { return Error::format("{} is larger than {} bytes", path, max_bytes); };
  if (opened->size > max_bytes) return too_large();
  std::string content;
  content.reserve(static_cast<std::size_t>(opened->size));
  char buffer[65536];
  for (;;) {
    Expected<std::size_t> got = detail::read_some(opened->file, buffer, sizeof buffer);
    if (!got) return std::move(got).error();
    if (*got == 0) break;
    content.append(buffer, *got);
    // A file that grows while it is read must not grow without end.
    if (content.size() > max_bytes) return too_large();
  }
  return content;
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
