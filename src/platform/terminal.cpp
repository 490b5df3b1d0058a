#include "platform/terminal.h"

#include <cerrno>

#include <fcntl.h>
#include <fmt/core.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace ravlet::platform {
namespace {

constexpr std::string_view kCursorMarker = "\u276f";
constexpr std::string_view kChosenMarker = "\u2714";

// Puts the terminal in raw mode for as long as it lives, and always gives the old mode back.
class RawMode {
 public:
  static Expected<RawMode> enter() {
    termios saved{};
    if (::tcgetattr(STDIN_FILENO, &saved) != 0) return Error::from_os(errno);
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) != 0) return Error::from_os(errno);
    return RawMode(saved);
  }
  RawMode(RawMode&& other) noexcept : saved_(other.saved_), active_(other.active_) { other.active_ = false; }
  RawMode& operator=(RawMode&&) = delete;
  ~RawMode() {
    if (active_) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_);
  }

 private:
  explicit RawMode(const termios& saved) : saved_(saved) {}
  termios saved_;
  bool active_ = true;
};

enum class Key { up, down, enter, cancel, other, end_of_input };

Expected<int> read_byte(int timeout_ms) {
  if (timeout_ms >= 0) {
    pollfd waiting{STDIN_FILENO, POLLIN, 0};
    int ready = ::poll(&waiting, 1, timeout_ms);
    if (ready < 0) return Error::from_os(errno);
    if (ready == 0) return -1;
  }
  for (;;) {
    unsigned char byte = 0;
    ssize_t got = ::read(STDIN_FILENO, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Error::from_os(errno);
    if (got == 0) return -2;
    return byte;
  }
}

Expected<Key> read_key() {
  auto byte = read_byte(-1);
  if (!byte) return std::move(byte).error();
  switch (*byte) {
    case -2: return Key::end_of_input;
    case '\r': case '\n': return Key::enter;
    case 'q': case 3: return Key::cancel;
    case 'k': return Key::up;
    case 'j': return Key::down;
    case 0x1b: break;
    default: return Key::other;
  }
  // A lone Escape cancels; an arrow key arrives as Escape, '[' or 'O', then a letter.
  auto next = read_byte(50);
  if (!next) return std::move(next).error();
  if (*next != '[' && *next != 'O') return Key::cancel;
  auto letter = read_byte(50);
  if (!letter) return std::move(letter).error();
  if (*letter == 'A') return Key::up;
  if (*letter == 'B') return Key::down;
  return Key::other;
}

std::string draw_list(std::string_view prompt, const std::vector<std::string>& items, std::size_t cursor) {
  std::string text = fmt::format("\x1b[1;32m?\x1b[0m \x1b[1m{}\x1b[0m\n", prompt);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i == cursor) {
      text += fmt::format("\x1b[36m{} {}\x1b[0m\n", kCursorMarker, items[i]);
    } else {
      text += fmt::format("  {}\n", items[i]);
    }
  }
  return text;
}

std::string erase_lines(std::size_t count) { return fmt::format("\x1b[{}A\r\x1b[J", count); }

}  // namespace

Status write_stderr_checked(std::string_view text) {
  while (!text.empty()) {
    ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return Error::from_os(errno);
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Status flush_stderr() {
  if (::fcntl(STDERR_FILENO, F_GETFD) < 0) return Error::from_os(errno);
  return {};
}

Expected<std::string> read_stdin_line(std::size_t limit) {
  std::string line;
  while (line.size() < limit) {
    char byte = 0;
    ssize_t got = ::read(STDIN_FILENO, &byte, 1);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Error::from_os(errno);
    }
    if (got == 0 || byte == '\n') break;
    line += byte;
  }
  return line;
}

Expected<std::optional<std::size_t>> select_from_list(std::string_view prompt,
                                                      const std::vector<std::string>& items,
                                                      std::size_t default_index) {
  if (items.empty()) return std::optional<std::size_t>();
  std::size_t cursor = default_index < items.size() ? default_index : items.size() - 1;
  auto raw = RawMode::enter();
  if (!raw) return std::move(raw).error();
  const std::size_t drawn_lines = items.size() + 1;
  if (Status shown = write_stderr_checked("\x1b[?25l" + draw_list(prompt, items, cursor)); !shown) {
    return std::move(shown).error();
  }
  auto finish = [&](std::string last_words) -> Status {
    return write_stderr_checked(erase_lines(drawn_lines) + last_words + "\x1b[?25h");
  };
  for (;;) {
    auto key = read_key();
    if (!key) {
      (void)finish("");
      return std::move(key).error();
    }
    if (*key == Key::enter) {
      Status done = finish(fmt::format("\x1b[32m{}\x1b[0m \x1b[1m{}\x1b[0m \x1b[36m{}\x1b[0m\n", kChosenMarker,
                                       prompt, items[cursor]));
      if (!done) return std::move(done).error();
      return std::optional<std::size_t>(cursor);
    }
    if (*key == Key::cancel || *key == Key::end_of_input) {
      Status done = finish("");
      if (!done) return std::move(done).error();
      return std::optional<std::size_t>();
    }
    if (*key == Key::up) cursor = cursor == 0 ? items.size() - 1 : cursor - 1;
    if (*key == Key::down) cursor = cursor + 1 == items.size() ? 0 : cursor + 1;
    if (Status redrawn = write_stderr_checked(erase_lines(drawn_lines) + draw_list(prompt, items, cursor)); !redrawn) {
      (void)finish("");
      return std::move(redrawn).error();
    }
  }
}

}  // namespace ravlet::platform
