#include "platform/console.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <io.h>

#include "platform/system_parts.h"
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

// What a console read gave beyond what its caller could take: the rest of one character's UTF-8.
struct ConsoleInput {
  std::mutex mutex;
  std::string pending;
};

ConsoleInput& console_input() {
  static ConsoleInput input;
  return input;
}

bool reads_lines(HANDLE console) {
  DWORD mode = 0;
  return ::GetConsoleMode(console, &mode) && (mode & ENABLE_LINE_INPUT) != 0;
}

// A console hands out characters, which we spell in UTF-8 ourselves: read as bytes they would come
// in the console's code page, and changing that page would change the user's console.
Expected<std::size_t> read_console(HANDLE console, char* buffer, std::size_t size) {
  if (size == 0) return std::size_t{0};
  ConsoleInput& input = console_input();
  std::lock_guard lock(input.mutex);
  if (input.pending.empty()) {
    // A character takes at most four bytes for two UTF-16 units, three for one.
    std::wstring wide(std::clamp<std::size_t>(size / 4, 1, 8192), L'\0');
    DWORD got = 0;
    if (!::ReadConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &got, nullptr)) {
      return windows::last_error();
    }
    wide.resize(got);
    // The second half of a character beyond U+FFFF may still wait in the console.
    if (!wide.empty() && wide.back() >= 0xD800 && wide.back() <= 0xDBFF) {
      wchar_t low = 0;
      DWORD more = 0;
      if (::ReadConsoleW(console, &low, 1, &more, nullptr) && more == 1) wide += low;
    }
    // Ctrl-Z at the start of a line ends the input, as it does for a read of the console's bytes.
    if (wide.empty() || (wide.front() == L'\x1a' && reads_lines(console))) return std::size_t{0};
    input.pending = windows::narrow(wide);
  }
  const std::size_t count = std::min(size, input.pending.size());
  std::memcpy(buffer, input.pending.data(), count);
  input.pending.erase(0, count);
  return count;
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

Expected<std::size_t> read_stdin_some(char* buffer, std::size_t size) {
  HANDLE stream = ::GetStdHandle(STD_INPUT_HANDLE);
  if (stream == nullptr || stream == INVALID_HANDLE_VALUE) return std::size_t{0};
  DWORD mode = 0;
  if (::GetConsoleMode(stream, &mode)) return read_console(stream, buffer, size);
  return windows::read_some(stream, buffer, size);
}

bool windows::console_input_pending() {
  ConsoleInput& input = console_input();
  std::lock_guard lock(input.mutex);
  return !input.pending.empty();
}

bool stdin_is_terminal() { return is_console(STD_INPUT_HANDLE); }
bool stdout_is_terminal() { return is_console(STD_OUTPUT_HANDLE); }
bool stderr_is_terminal() { return is_console(STD_ERROR_HANDLE); }
bool stdout_takes_colour_escapes() { return stdout_colours.load(std::memory_order_relaxed); }

void prepare_standard_streams() {
  // Whatever still writes through the C runtime writes bytes, never CRLF for LF.
  for (int stream : {0, 1, 2}) (void)::_setmode(stream, _O_BINARY);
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

}  // namespace ravlet::platform
