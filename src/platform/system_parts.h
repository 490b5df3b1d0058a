#pragma once
// What the shared code of the platform layer asks of each system's folder (posix/, windows/), and
// what those folders share. The shared files hold the steps; these are the calls each system
// makes its own way, grouped by the header they serve: each group is implemented in posix/ and
// windows/ by a file of that header's name. Not for use outside src/platform/.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_handle.h"
#include "util/error.h"

namespace ravlet::platform {
enum class FileType : std::uint8_t;
struct ProcessSpec;
struct ProcessResult;
}  // namespace ravlet::platform

namespace ravlet::platform::detail {

// ---- Shared by the readers of whole inputs (input_limit.cpp)

// Appends what `read_some` gives, up to 0 at the end, to `content`; fails once more than `limit`
// bytes came in all, so that a file that grows while it is read, a device or an endless pipe
// cannot use up memory.
Status read_capped(const std::function<Expected<std::size_t>(char*, std::size_t)>& read_some, std::string& content,
                   std::size_t limit);

// ---- file_handle.h

// Reads up to `size` bytes from an open file; 0 at its end, and where a pipe's writer went away.
Expected<std::size_t> read_some(const FileHandle& file, char* buffer, std::size_t size);
// Moves the next read of a regular file to `offset` bytes from its start.
Status seek_from_start(const FileHandle& file, std::uint64_t offset);

// An open file and its size when it is a regular file (else 0).
struct OpenFile {
  FileHandle file;
  std::uint64_t size = 0;
};

// ---- fs.h

// Opens whatever `path` names for reading, a pipe included.
Expected<OpenFile> open_file(const std::string& path);
// The system's folder for temporary files.
Expected<std::string> temporary_folder();
// Makes a new directory in `folder` whose name starts with `prefix` and no other directory had,
// writable by this user alone, and returns its path.
Expected<std::string> make_private_directory(const std::string& folder, std::string_view prefix);
// Whether the entry at `path` itself, not a link's target, is a directory of this user's that no
// other may enter. On Windows, a directory that is no reparse point: the temporary folder is the
// user's own.
bool is_private_directory(const std::string& path);

// ---- dir.h (shared in dir.cpp)

// "not a regular file (named pipe)": a reader's refusal of a file of this type.
Error not_regular_file(FileType type);

// "refusing to use {path}: it is a symbolic link": the store's refusal of a link.
Error link_refused(const std::string& path);

// ---- store_files.h

// A store file opened for reading, never through a link at its final component. Fails with the
// refusal of a link, or "{path} is not a regular file" for anything but one.
Expected<OpenFile> open_store_file(const std::string& path);
// A lock file opened for reading and writing, never through a link at its final component, made
// when missing where `LockFileMissing::made`.
enum class LockFileMissing { made, failed };
Expected<FileHandle> open_lock_file(const std::string& path, LockFileMissing missing);

// ---- replace_file.h

// What a rewrite carries over from the regular file it replaces: on POSIX its permission bits,
// owner and group; on Windows the attributes a rename would lose (`owner` and `group` unused:
// the new file takes its owner and access rules from the folder, as any file made there does).
struct KeptAttributes {
  std::uint32_t mode = 0;
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
};
// Nothing when no regular file is at `target` (a link is replaced, and what it names is not the
// file being replaced).
std::optional<KeptAttributes> attributes_to_keep(const std::string& target);
// Creates `path` new for writing, never opening or following what is there: nothing when an
// entry (a dangling link included) already has that name. `private_to_owner`: readable by its
// owner alone, until `keep_attributes` gives it the mode it is to have.
Expected<std::optional<FileHandle>> create_new_file(const std::string& path, bool private_to_owner);
// Gives the open file what `attributes_to_keep` found. Best effort: an owner or group the
// process may not give away stays its own (a user's own run, or a file system without owners),
// and where the file system cannot take the mode, the file stays as created, private to its
// owner.
void keep_attributes(const FileHandle& file, const KeptAttributes& kept);
// Writes all of `content` to the file.
Status write_file(const FileHandle& file, std::string_view content);
// Flushes what was written to the file to storage.
Status sync_file(const FileHandle& file);
// Renames `from` over `to` in one step; a link at `to` is replaced, never followed, and so is a
// read-only file.
Status rename_over(const std::string& from, const std::string& to);
// Renames `from` to `to` only while nothing is there: false when `to` is taken.
Expected<bool> rename_if_free(const std::string& from, const std::string& to);
// Best effort; a read-only file goes too.
void remove_file(const std::string& path);
// Removes an empty folder, or on Windows a link to a folder; false when it is still there.
bool remove_empty_directory(const std::string& path);

// ---- linked_paths.h

// What the entry at `path` is, not following a link there.
enum class LinkEntry { absent, link, other };
LinkEntry link_entry_at(const std::string& path);
// The path a link names, as it is written in the link.
Expected<std::string> read_link(const std::string& path);

// ---- console.h

// Writes all of `text` to the stream; the shared code holds the stream's lock.
Status write_stdout_bytes(std::string_view text);
Status write_stderr_bytes(std::string_view text);

// ---- memory.h

// Asks the allocator to keep freed memory for the next round, where it has such settings.
void keep_allocator_memory();

// The bytes of memory the process has resident now; 0 where the system does not tell.
std::size_t resident_memory();

// ---- terminal.h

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

// ---- process.h

enum class ChildOutput { stdout_stream, stderr_stream };

// A child started as its spec asks, with a pipe of ours for each piped output. Reading, waiting,
// the time-out and the kill are run_process's steps (process.cpp).
class StartedChild {
 public:
  using Clock = std::chrono::steady_clock;

  static Expected<StartedChild> start(const ProcessSpec& spec);
  StartedChild(StartedChild&& other) noexcept;
  StartedChild& operator=(StartedChild&&) = delete;
  ~StartedChild();

  bool pipes(ChildOutput output) const;
  // Reads a piped output to its end into `out`, on a thread of its own. Ends early, with what it
  // has, at a read error or once `stop_reading` was called; false when more than `limit` bytes came.
  bool drain(ChildOutput output, std::string& out, std::size_t limit) const;
  bool feeds_input() const;
  // Writes `input` to the child's piped standard input and closes it, on a thread of its own. Ends
  // early where the child no longer reads, at a write error, or once `stop_reading` was called.
  void feed(std::string_view input) const;
  // Makes every `drain` and `feed` return soon, also one whose pipe a grandchild still holds open.
  void stop_reading() const;
  // True once the child has exited, false when the deadline came first.
  Expected<bool> wait_for_exit(std::optional<Clock::time_point> deadline);
  // Kills the child, and what it started where the system can tell, and waits until it is gone.
  // Leaves alone a child whose wait failed: its id may be another's by now.
  void kill();
  // How the child ended, where that is known.
  void record_end(ProcessResult& result) const;

  struct Native;

 private:
  explicit StartedChild(std::unique_ptr<Native> native);
  std::unique_ptr<Native> native_;
};

}  // namespace ravlet::platform::detail
