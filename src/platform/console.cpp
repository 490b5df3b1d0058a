/*
 * Writes to standard output and standard error each go behind their own mutex, so concurrent
 * writers never interleave within one call; standard input is read to its end through the shared
 * capped reader.
 */
#include "platform/console.h"

#include <mutex>

#include "platform/system_parts.h"
#include "platform/terminal.h"

namespace ravlet::platform {
namespace {

std::mutex& stdout_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::mutex& stderr_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

Status write_stdout(std::string_view text) {
  std::lock_guard lock(stdout_mutex());
  return detail::write_stdout_bytes(text);
}

// Every part goes out under one hold of the lock, so no other writer lands between them; the first
// failed part ends the loop and returns its error, with earlier parts already written.
Status write_stdout(std::span<const std::string_view> parts) {
  std::lock_guard lock(stdout_mutex());
  for (std::string_view part : parts) {
    if (Status written = detail::write_stdout_bytes(part); !written) return written;
  }
  return {};
}

Expected<std::string> read_stdin_to_end(std::size_t limit) {
  std::string content;
  if (Status read = detail::read_capped(read_stdin_some, content, limit); !read) return std::move(read).error();
  return content;
}

void write_stderr(std::string_view text) {
  std::lock_guard lock(stderr_mutex());
  (void)detail::write_stderr_bytes(text);
}

Status write_stderr_checked(std::string_view text) {
  std::lock_guard lock(stderr_mutex());
  return detail::write_stderr_bytes(text);
}

}  // namespace ravlet::platform
