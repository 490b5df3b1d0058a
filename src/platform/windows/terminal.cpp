/*
 * Reads the console on Windows: whole lines from standard input, and single bytes in a raw mode
 * with line editing, echo and Ctrl+C processing off. RawTerminal::enter saves the input mode
 * before changing it, and the destructor restores it, so raw mode lasts as long as the object.
 * read_terminal_byte waits with a timeout by peeking console events before reading a byte.
 */
#include "platform/terminal.h"

#include "platform/console.h"
#include "platform/system_parts.h"
#include "platform/windows/win.h"

namespace ravlet::platform {

Status flush_stderr() { return {}; }

Expected<std::string> read_stdin_line(std::size_t limit) {
  std::string line;
  // One byte at a time, so nothing past the newline is consumed; at limit bytes the line ends with
  // no newline needed.
  while (line.size() < limit) {
    char byte = 0;
    auto got = read_stdin_some(&byte, 1);
    if (!got) return std::move(got).error();
    if (*got == 0 || byte == '\n') break;
    line += byte;
  }
  // A console ends its lines with CR LF.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

struct detail::RawTerminal::Saved {
  DWORD input_mode = 0;
};

Expected<detail::RawTerminal> detail::RawTerminal::enter() {
  HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  auto saved = std::make_unique<Saved>();
  if (!::GetConsoleMode(input, &saved->input_mode)) return windows::last_error();
  DWORD raw = saved->input_mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
  // Arrow keys then arrive as the same escape sequences a POSIX terminal sends.
  if (!::SetConsoleMode(input, raw | ENABLE_VIRTUAL_TERMINAL_INPUT)) {
    // When the console refuses virtual-terminal input, raw mode is set without it.
    if (!::SetConsoleMode(input, raw)) return windows::last_error();
  }
  return RawTerminal(std::move(saved));
}

detail::RawTerminal::RawTerminal(std::unique_ptr<Saved> saved) : saved_(std::move(saved)) {}
detail::RawTerminal::RawTerminal(RawTerminal&& other) noexcept = default;

detail::RawTerminal::~RawTerminal() {
  if (saved_) ::SetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), saved_->input_mode);
}

// Returns the byte, -1 when the timeout passes with no character, or -2 at end of input; a
// negative timeout skips the wait and blocks on the read.
Expected<int> detail::read_terminal_byte(int timeout_ms) {
  HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  if (timeout_ms >= 0 && !windows::console_input_pending()) {
    // Focus, mouse and key-release events also wake the wait; only a typed character counts.
    const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(timeout_ms);
    for (;;) {
      const ULONGLONG now = ::GetTickCount64();
      if (now >= deadline) return -1;
      if (::WaitForSingleObject(input, static_cast<DWORD>(deadline - now)) != WAIT_OBJECT_0) return -1;
      INPUT_RECORD record{};
      DWORD count = 0;
      if (!::PeekConsoleInputW(input, &record, 1, &count)) return windows::last_error();
      if (count == 0) continue;
      if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown && record.Event.KeyEvent.uChar.UnicodeChar != 0) break;
      // A non-character event is taken off the queue so the next wait does not wake on it again.
      if (!::ReadConsoleInputW(input, &record, 1, &count)) return windows::last_error();
    }
  }
  char byte = 0;
  auto got = read_stdin_some(&byte, 1);
  if (!got) return std::move(got).error();
  if (*got == 0) return -2;
  return static_cast<unsigned char>(byte);
}

}  // namespace ravlet::platform
