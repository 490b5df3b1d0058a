#pragma once
// What the shared code of the platform layer asks of each system's folder (posix/, windows/), and
// what those folders share. Not for use outside src/platform/.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dir.h"
#include "platform/file_handle.h"
#include "util/error.h"

namespace ravlet::platform::detail {

// "not a regular file (named pipe)": a reader's refusal of a file of this type.
Error not_regular_file(FileType type);

// "refusing to use {path}: it is a symbolic link": the store's refusal of a link.
Error link_refused(const std::string& path);

// Creates `path` new for writing, never opening or following what is there: nothing when an
// entry (a dangling link included) already has that name.
Expected<std::optional<FileHandle>> create_new_file(const std::string& path);
// Writes all of `content` to the file.
Status write_file(const FileHandle& file, std::string_view content);
// Flushes what was written to the file to storage.
Status sync_file(const FileHandle& file);
// Renames `from` over `to` in one step; a link at `to` is replaced, never followed.
Status rename_over(const std::string& from, const std::string& to);
// Renames `from` to `to` only while nothing is there: false when `to` is taken.
Expected<bool> rename_if_free(const std::string& from, const std::string& to);
// Best effort.
void remove_file(const std::string& path);

// What the entry at `path` is, not following a link there.
enum class LinkEntry { absent, link, other };
LinkEntry link_entry_at(const std::string& path);
// The path a link names, as it is written in the link.
Expected<std::string> read_link(const std::string& path);

// Writes all of `text` to the stream; the shared code holds the stream's lock.
Status write_stdout_bytes(std::string_view text);
Status write_stderr_bytes(std::string_view text);

// Asks the allocator to keep freed memory for the next round, where it has such settings.
void keep_allocator_memory();

// Standard input, a terminal, in raw mode for as long as this lives: keys arrive one byte at a
// time without echo, Ctrl-C as a byte, arrow keys as escape sequences. The old mode always comes
// back.
class RawTerminal {
 public:
  static Expected<RawTerminal> enter();
  RawTerminal(RawTerminal&& other) noexcept;
  RawTerminal& operator=(RawTerminal&&) = delete;
  ~RawTerminal();

  struct Saved;

 private:
  explicit RawTerminal(std::unique_ptr<Saved> saved);
  std::unique_ptr<Saved> saved_;
};

// One byte from the raw terminal: -1 when none came within `timeout_ms` (a negative time-out
// waits as long as it takes), -2 at the end of input.
Expected<int> read_terminal_byte(int timeout_ms);

}  // namespace ravlet::platform::detail
