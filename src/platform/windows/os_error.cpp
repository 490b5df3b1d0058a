/*
 * Turns a Windows error code into an Error carrying the system's message text and a coarse failure
 * kind.
 */
#include "platform/os_error.h"

#include "platform/windows/win.h"

namespace ravlet::platform {

Error os_error(int code) {
  wchar_t* buffer = nullptr;
  DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // FormatMessageW allocates the buffer itself, which LocalFree releases; a code without text
  // gives "unknown error".
  std::string text = length > 0 ? windows::narrow(std::wstring_view(buffer, length)) : std::string("unknown error");
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  Error::OsFailure failure = Error::OsFailure::other;
  // Missing files and paths map to not_found, and broken pipes to broken_pipe; every other code
  // stays other.
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      failure = Error::OsFailure::not_found;
      break;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      failure = Error::OsFailure::broken_pipe;
      break;
    default:
      break;
  }
  return Error::from_os(code, text, failure);
}

}  // namespace ravlet::platform
