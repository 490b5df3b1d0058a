/*
 * Reads the running program's file path and the current directory through wide Windows calls,
 * returning each as UTF-8 or the system error.
 */
#include "platform/process_info.h"

#include "platform/windows/win.h"

namespace ravlet::platform {

Expected<std::string> current_executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return windows::last_error();
    // A length equal to the buffer size means the path was cut short, so the buffer doubles and
    // the call repeats.
    if (length < buffer.size()) {
      buffer.resize(length);
      return windows::narrow(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

Expected<std::string> current_directory() {
  DWORD size = ::GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return windows::last_error();
  std::wstring buffer(size, L'\0');
  // The first call's size counts the terminator; this call returns the length without it, which
  // the resize keeps.
  size = ::GetCurrentDirectoryW(size, buffer.data());
  if (size == 0) return windows::last_error();
  buffer.resize(size);
  return windows::narrow(buffer);
}

}  // namespace ravlet::platform
