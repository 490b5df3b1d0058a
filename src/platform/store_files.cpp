/*
 * Reads files kept in the store and wraps the store's lock files. Every reader opens through
 * detail::open_store_file, which refuses links and non-regular files, then hands the file to
 * read_pieces, one stack buffer at a time. read_store_file collects the whole content under a byte
 * limit. The two offset readers first move through open_at and stop at the size the file had when
 * it was opened. StoreLockFile opens through detail::open_lock_file, and its move assignment and
 * destructor release any lock held before its handle is replaced or goes away.
 */
#include "platform/store_files.h"

#include <algorithm>

#include "platform/linked_paths.h"
#include "platform/system_parts.h"

namespace ravlet::platform {

namespace {

// The stack buffer of read_pieces, so each visit sees at most 64 KiB.
constexpr std::size_t kPieceBytes = 65536;

Error too_large(const std::string& path, std::uint64_t max_bytes) {
  return Error::format("{} is larger than {} bytes", path, max_bytes);
}

// Hands `visit` what the open file holds from where it stands, in pieces, until it answers false,
// the file ends, or `wanted` bytes (when given) were handed over.
Status read_pieces(const FileHandle& file, std::optional<std::uint64_t> wanted,
                   const std::function<bool(std::string_view)>& visit) {
  char buffer[kPieceBytes];
  std::uint64_t read = 0;
  while (!wanted || read < *wanted) {
    // With a limit, the request shrinks near the end: with 100000 wanted and 65536 already read,
    // it asks for 34464, so no byte past the limit is read.
    const std::size_t asked =
        wanted ? static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, *wanted - read)) : sizeof buffer;
    Expected<std::size_t> got = detail::read_some(file, buffer, asked);
    if (!got) return std::move(got).error();
    // A zero read ends the loop even when fewer than `wanted` bytes came, so a file that got
    // shorter simply ends early.
    if (*got == 0) break;
    read += *got;
    if (!visit(std::string_view(buffer, *got))) break;
  }
  return {};
}

// The store file opened and moved to `offset`; its size is the one it had when opened.
Expected<detail::OpenFile> open_at(const std::string& path, std::uint64_t offset) {
  Expected<detail::OpenFile> opened = detail::open_store_file(path);
  if (!opened) return opened;
  // An offset at or past the size is not sought, since both callers return the size without
  // reading then.
  if (offset != 0 && offset < opened->size) {
    if (Status moved = detail::seek_from_start(opened->file, offset); !moved) return std::move(moved).error();
  }
  return opened;
}

}  // namespace

Expected<std::string> read_store_file(const std::string& path, std::uint64_t max_bytes) {
  Expected<detail::OpenFile> opened = detail::open_store_file(path);
  if (!opened) return std::move(opened).error();
  // Checked against the size at open so a large file fails before any read; the loop below catches
  // growth after opening.
  if (opened->size > max_bytes) return too_large(path, max_bytes);
  std::string content;
  content.reserve(static_cast<std::size_t>(opened->size));
  // What was appended since the file was opened is read too, within the limit.
  bool over = false;
  Status read = read_pieces(opened->file, std::nullopt, [&](std::string_view piece) {
    // The piece that would pass the limit is dropped, and answering false ends the reading.
    over = content.size() + piece.size() > max_bytes;
    if (!over) content.append(piece);
    return !over;
  });
  if (!read) return std::move(read).error();
  if (over) return too_large(path, max_bytes);
  return content;
}

Expected<std::uint64_t> read_store_file_in_pieces(const std::string& path, std::uint64_t offset,
                                                  const std::function<bool(std::string_view)>& visit) {
  Expected<detail::OpenFile> opened = open_at(path, offset);
  if (!opened) return std::move(opened).error();
  if (offset >= opened->size) return opened->size;
  // Only the bytes present at open are asked for: offset 10 of a 100-byte file hands over at most
  // 90.
  Status read = read_pieces(opened->file, opened->size - offset, visit);
  if (!read) return std::move(read).error();
  return opened->size;
}

Expected<StoreFileTail> read_store_file_from(const std::string& path, std::uint64_t offset, std::uint64_t max_bytes) {
  Expected<detail::OpenFile> opened = open_at(path, offset);
  if (!opened) return std::move(opened).error();
  StoreFileTail tail;
  tail.size = opened->size;
  if (offset >= opened->size) return tail;
  // For offset 100 of a 1000-byte file: a max of 500 reads 500, a max of 2000 reads the 900 that
  // are left.
  const std::uint64_t wanted = std::min(max_bytes, opened->size - offset);
  tail.bytes.reserve(static_cast<std::size_t>(wanted));
  Status read = read_pieces(opened->file, wanted, [&](std::string_view piece) {
    tail.bytes.append(piece);
    return true;
  });
  if (!read) return std::move(read).error();
  return tail;
}

Status refuse_links_below(const std::string& root, const std::string& path) {
  // The first link between `root` and `path` becomes the store's usual link refusal.
  if (std::optional<std::string> link = first_link_below(root, path)) return detail::link_refused(*link);
  return {};
}

Expected<StoreLockFile> StoreLockFile::open(const std::string& path) {
  // `made` creates a missing lock file; open_existing passes `failed` instead.
  Expected<FileHandle> file = detail::open_lock_file(path, detail::LockFileMissing::made);
  if (!file) return std::move(file).error();
  return StoreLockFile(std::move(*file));
}

Expected<StoreLockFile> StoreLockFile::open_existing(const std::string& path) {
  Expected<FileHandle> file = detail::open_lock_file(path, detail::LockFileMissing::failed);
  if (!file) return std::move(file).error();
  return StoreLockFile(std::move(*file));
}

StoreLockFile& StoreLockFile::operator=(StoreLockFile&& other) noexcept {
  if (this != &other) {
    // The lock this object holds is released before it takes the other's handle; the self-check
    // keeps a self-move from dropping its own lock.
    release();
    file_ = std::move(other.file_);
  }
  return *this;
}

// Going out of scope unlocks and closes the file.
StoreLockFile::~StoreLockFile() { release(); }

}  // namespace ravlet::platform
