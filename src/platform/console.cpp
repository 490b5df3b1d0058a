#include "platform/console.h"
#include "platform/posix_io.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>

#include <unistd.h>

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

// Returns 0 on success, else the errno of the failed write.
int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.remove_prefix(static_cast<size_t>(written));
  }
  return 0;
}

}  // namespace

Status write_stdout(std::string_view text) {
  std::lock_guard lock(stdout_mutex());
  if (int code = write_all(STDOUT_FILENO, text)) return Error::from_os(code);
  return {};
}

Status write_stdout(std::span<const std::string_view> parts) {
  std::lock_guard lock(stdout_mutex());
  for (std::string_view part : parts) {
    if (int code = write_all(STDOUT_FILENO, part)) return Error::from_os(code);
  }
  return {};
}

void write_stderr(std::string_view text) {
  std::lock_guard lock(stderr_mutex());
  (void)write_all(STDERR_FILENO, text);
}

Expected<std::string> read_stdin_to_end(std::size_t limit) {
  std::string content;
  if (Status done = posix::read_to_end(STDIN_FILENO, content, limit); !done) return std::move(done).error();
  return content;
}

Expected<std::size_t> read_stdin_some(char* buffer, std::size_t size) {
  for (;;) {
    ssize_t got = ::read(STDIN_FILENO, buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return Error::from_os(errno);
  }
}

bool stdin_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }
bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }
bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

void ignore_broken_pipe_signal() { std::signal(SIGPIPE, SIG_IGN); }

std::optional<std::string> env_var(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace ravlet::platform
