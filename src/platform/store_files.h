#pragma once
// File operations for data we keep inside a repository we do not trust: nothing here follows a
// symbolic link (on Windows: no reparse point) at the final component, and no handle is
// inherited by children started later, so they never hold a lock or a half-written file.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_handle.h"
#include "util/error.h"

namespace ravlet::platform {

// Creates the directory when missing (an existing one is fine). Fails when `path` is a symbolic
// link or anything but a directory.
Status make_directory_no_link(const std::string& path);

// True when `path` exists as a symbolic link (the link itself, not its target).
bool is_symbolic_link(const std::string& path);

// Creates `path` with `content` only when nothing (not even a dangling link) is there.
// Returns true when it wrote, false when something was already there.
Expected<bool> create_file_if_absent(const std::string& path, std::string_view content);

// The whole content of a regular file, refusing links, non-regular files and files larger than
// `max_bytes`.
Expected<std::string> read_store_file(const std::string& path, std::uint64_t max_bytes);

// What a regular file that is not a link holds from `offset` on, handed to `visit` in pieces, in
// order, until it answers false or the bytes it held when it was opened are read: memory stays at
// one piece whatever the file's size, and a file another process appends to meanwhile ends all the
// same. Returns that size.
Expected<std::uint64_t> read_store_file_in_pieces(const std::string& path, std::uint64_t offset,
                                                  const std::function<bool(std::string_view)>& visit);

// What a regular file that is not a link holds from `offset` on, at most `max_bytes` of it, and
// the size it had when opened: a window of a large file.
struct StoreFileTail {
  std::uint64_t size = 0;
  std::string bytes;  // empty when `offset` is at or past the end
};
Expected<StoreFileTail> read_store_file_from(const std::string& path, std::uint64_t offset, std::uint64_t max_bytes);

// Fails with the refusal of a link when anything on the way from `root` down to `path` is one. The
// readers above refuse a link at the final component as they open it; a folder above it that is a
// link is found here.
Status refuse_links_below(const std::string& root, const std::string& path);

// The size of a regular file that is not a link.
Expected<std::uint64_t> store_file_size(const std::string& path);

// Best effort: flushes a directory's entries to storage.
void sync_directory(const std::string& path);

// Appends `content` in one sequence of writes and syncs. When the file does not end with a line
// feed, one is written first so the new lines never join a torn last line. `failed_step`: 0
// opening or writing, 1 syncing.
Status append_lines_to_store_file(const std::string& path, std::string_view content, int& failed_step);

// A lock file held through an exclusive whole-file lock of its own open file description, so a
// second handle in the same process is refused just like another process.
class StoreLockFile {
 public:
  enum class Attempt { taken, busy };

  static Expected<StoreLockFile> open(const std::string& path);
  // The lock file that is there already; nothing is made.
  static Expected<StoreLockFile> open_existing(const std::string& path);
  Expected<Attempt> try_lock();
  // Unlocks (failure ignored) and closes.
  void release();

  StoreLockFile(StoreLockFile&& other) noexcept = default;
  StoreLockFile& operator=(StoreLockFile&& other) noexcept;
  ~StoreLockFile();

 private:
  explicit StoreLockFile(FileHandle file) : file_(std::move(file)) {}
  FileHandle file_;
};

}  // namespace ravlet::platform
