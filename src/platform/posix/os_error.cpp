#include "platform/os_error.h"

#include <cerrno>
#include <cstring>

namespace ravlet::platform {

Error os_error(int code) {
  char buffer[256];
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  Error::OsFailure failure = Error::OsFailure::other;
  if (code == ENOENT || code == ENOTDIR) failure = Error::OsFailure::not_found;
  if (code == EPIPE) failure = Error::OsFailure::broken_pipe;
  return Error::from_os(code, text, failure);
}

}  // namespace ravlet::platform
