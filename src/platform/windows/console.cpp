#include "platform/console.h"

#include <atomic>
#include <cstdio>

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
  return windows::read_some(stream, buffer, size);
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

}  // namespace ravlet::platform
