/*
 * Puts the terminal on standard input into a mode of single unechoed bytes with signal keys off,
 * and restores the saved mode when the RawTerminal goes. It also reads bytes or a line from
 * standard input.
 */
#include "platform/terminal.h"

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/os_error.h"
#include "platform/system_parts.h"

namespace ravlet::platform {

struct detail::RawTerminal::Saved {
  termios mode{};
};

Expected<detail::RawTerminal> detail::RawTerminal::enter() {
  auto saved = std::make_unique<Saved>();
  if (::tcgetattr(STDIN_FILENO, &saved->mode) != 0) return os_error(errno);
  termios raw = saved->mode;
  // With ISIG off, Ctrl-C arrives as a byte; VMIN 1 and VTIME 0 make read return once one byte is
  // there.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) != 0) return os_error(errno);
  return RawTerminal(std::move(saved));
}

detail::RawTerminal::RawTerminal(std::unique_ptr<Saved> saved) : saved_(std::move(saved)) {}
detail::RawTerminal::RawTerminal(RawTerminal&& other) noexcept = default;

detail::RawTerminal::~RawTerminal() {
  if (saved_) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_->mode);
}

// Returns a byte from 0 to 255, -1 when timeout_ms passed first, or -2 at end of input; a negative
// timeout waits without limit.
Expected<int> detail::read_terminal_byte(int timeout_ms) {
  if (timeout_ms >= 0) {
    pollfd waiting{STDIN_FILENO, POLLIN, 0};
    int ready = ::poll(&waiting, 1, timeout_ms);
    if (ready < 0) return os_error(errno);
    if (ready == 0) return -1;
  }
  for (;;) {
    unsigned char byte = 0;
    ssize_t got = ::read(STDIN_FILENO, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return os_error(errno);
    if (got == 0) return -2;
    return byte;
  }
}

Status flush_stderr() {
  if (::fcntl(STDERR_FILENO, F_GETFD) < 0) return os_error(errno);
  return {};
}

// Reads a byte at a time so nothing after the newline is consumed; the newline is dropped and at
// most limit bytes are kept.
Expected<std::string> read_stdin_line(std::size_t limit) {
  std::string line;
  while (line.size() < limit) {
    char byte = 0;
    ssize_t got = ::read(STDIN_FILENO, &byte, 1);
    if (got < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (got == 0 || byte == '\n') break;
    line += byte;
  }
  return line;
}

}  // namespace ravlet::platform
