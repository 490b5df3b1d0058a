/*
 * Standard streams and the environment on POSIX. Writes to stdout and stderr go through
 * `write_all`, so partial and interrupted writes are retried. Reads from stdin retry on EINTR, and
 * the terminal checks use isatty.
 */
#include "platform/console.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <unistd.h>

#include "platform/os_error.h"
#include "platform/posix/descriptor.h"
#include "platform/system_parts.h"

namespace ravlet::platform {

Status detail::write_stdout_bytes(std::string_view text) { return posix::write_all(STDOUT_FILENO, text); }

Status detail::write_stderr_bytes(std::string_view text) { return posix::write_all(STDERR_FILENO, text); }

Expected<std::size_t> read_stdin_some(char* buffer, std::size_t size) {
  for (;;) {
    ssize_t got = ::read(STDIN_FILENO, buffer, size);
    // Zero means end of input. A read cut short by a signal goes round again; any other failure is
    // returned.
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return os_error(errno);
  }
}

bool stdin_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }
bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }
bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }
// Colour escapes are sent only when stdout is a terminal.
bool stdout_takes_colour_escapes() { return stdout_is_terminal(); }

// With SIGPIPE ignored, writing to a closed pipe fails with EPIPE instead of ending the process.
void prepare_standard_streams() { std::signal(SIGPIPE, SIG_IGN); }

std::optional<std::string> env_var(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace ravlet::platform
