#include "platform/console.h"

#include <atomic>
#include <cstdio>

#include <fcntl.h>
#include <io.h>

#include "platform/input_limit.h"
#include "platform/system_parts.h"
#include "platform/terminal.h"
#include "platform/windows/win.h"

namespace ravlet::platform {
namespace {

std::atomic<bool> stdout_colours{false};

bool is_console(DWORD which) {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(which), &mode) != 0;
}

// A console takes text as UTF-16; the bytes of a pipe or a file go out as they are.
Status write_stream(DWORD which, std::string_view text) {
  HANDLE stream = ::GetStdHandle(which);
  if (stream == nullptr || stream == INVALID_HANDLE_VALUE) return {};
  DWORD mode = 0;
  if (::GetConsoleMode(stream, &mode)) {
    std::wstring wide = windows::widen(text);
    std::wstring_view rest = wide;
    while (!rest.empty()) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 8192));
      if (!::WriteConsoleW(stream, rest.data(), chunk, &written, nullptr)) return windows::last_error();
      rest.remove_prefix(written);
    }
    return {};
  }
  return windows::write_all(stream, text);
}

// A pipe whose writer went away ends the input like an end of file.
Expected<std::size_t> read_some(HANDLE stream, char* buffer, std::size_t size) {
  DWORD got = 0;
  const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (::ReadFile(stream, buffer, chunk, &got, nullptr)) return static_cast<std::size_t>(got);
  if (::GetLastError() == ERROR_BROKEN_PIPE) return std::size_t{0};
  return windows::last_error();
}

bool enable_virtual_terminal(DWORD which) {
  HANDLE stream = ::GetStdHandle(which);
  DWORD mode = 0;
  if (!::GetConsoleMode(stream, &mode)) return false;
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  return ::SetConsoleMode(stream, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace

Status detail::write_stdout_bytes(std::string_view text) { return write_stream(STD_OUTPUT_HANDLE, text); }

Status detail::write_stderr_bytes(std::string_view text) { return write_stream(STD_ERROR_HANDLE, text); }

Expected<std::string> read_stdin_to_end(std::size_t limit) {
  HANDLE stream = ::GetStdHandle(STD_INPUT_HANDLE);
  std::string content;
  if (stream == nullptr || stream == INVALID_HANDLE_VALUE) return content;
  char buffer[65536];
  for (;;) {
    auto got = read_some(stream, buffer, sizeof buffer);
    if (!got) return std::move(got).error();
    if (*got == 0) return content;
    if (*got > limit - std::min(limit, content.size())) return input_too_large(limit);
    content.append(buffer, *got);
  }
}

Expected<std::size_t> read_stdin_some(char* buffer, std::size_t size) {
  HANDLE stream = ::GetStdHandle(STD_INPUT_HANDLE);
  if (stream == nullptr || stream == INVALID_HANDLE_VALUE) return std::size_t{0};
  return read_some(stream, buffer, size);
}

bool stdin_is_terminal() { return is_console(STD_INPUT_HANDLE); }
bool stdout_is_terminal() { return is_console(STD_OUTPUT_HANDLE); }
bool stderr_is_terminal() { return is_console(STD_ERROR_HANDLE); }
bool stdout_takes_colour_escapes() { return stdout_colours.load(std::memory_order_relaxed); }

void prepare_standard_streams() {
  // Whatever still writes through the C runtime writes bytes, never CRLF for LF.
  for (int stream : {0, 1, 2}) (void)::_setmode(stream, _O_BINARY);
  ::SetConsoleOutputCP(CP_UTF8);
  ::SetConsoleCP(CP_UTF8);
  // A console too old for colour escapes gets plain text.
  stdout_colours.store(enable_virtual_terminal(STD_OUTPUT_HANDLE), std::memory_order_relaxed);
  (void)enable_virtual_terminal(STD_ERROR_HANDLE);
}

std::optional<std::string> env_var(const char* name) {
  const std::wstring wide_name = windows::widen(name);
  std::wstring value(256, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    DWORD size = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (size == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (size < value.size()) {
      value.resize(size);
      return windows::narrow(value);
    }
    value.resize(size);
  }
}

Status flush_stderr() { return {}; }

Expected<std::string> read_stdin_line(std::size_t limit) {
  HANDLE stream = ::GetStdHandle(STD_INPUT_HANDLE);
  std::string line;
  if (stream == nullptr || stream == INVALID_HANDLE_VALUE) return line;
  while (line.size() < limit) {
    char byte = 0;
    auto got = read_some(stream, &byte, 1);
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
    if (!::SetConsoleMode(input, raw)) return windows::last_error();
  }
  return RawTerminal(std::move(saved));
}

detail::RawTerminal::RawTerminal(std::unique_ptr<Saved> saved) : saved_(std::move(saved)) {}
detail::RawTerminal::RawTerminal(RawTerminal&& other) noexcept = default;

detail::RawTerminal::~RawTerminal() {
  if (saved_) ::SetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), saved_->input_mode);
}

Expected<int> detail::read_terminal_byte(int timeout_ms) {
  HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  if (timeout_ms >= 0) {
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
      if (!::ReadConsoleInputW(input, &record, 1, &count)) return windows::last_error();
    }
  }
  char byte = 0;
  auto got = read_some(input, &byte, 1);
  if (!got) return std::move(got).error();
  if (*got == 0) return -2;
  return static_cast<unsigned char>(byte);
}

}  // namespace ravlet::platform
