/*
 * Closing, reading and seeking on the POSIX descriptor that a FileHandle holds.
 */
#include "platform/file_handle.h"

#include <cerrno>

#include <unistd.h>

#include "platform/os_error.h"
#include "platform/posix/descriptor.h"
#include "platform/system_parts.h"

namespace ravlet::platform {

Status FileHandle::close() {
  // An invalid handle closes as success; a failing close reports the system's error.
  if (!valid()) return {};
  if (::close(static_cast<int>(release())) != 0) return os_error(errno);
  return {};
}

Expected<std::size_t> detail::read_some(const FileHandle& file, char* buffer, std::size_t size) {
  for (;;) {
    ssize_t got = ::read(posix::fd(file), buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    // A read interrupted by a signal is retried; any other failure is returned as the system's
    // error.
    if (errno != EINTR) return os_error(errno);
  }
}

Status detail::seek_from_start(const FileHandle& file, std::uint64_t offset) {
  if (::lseek(posix::fd(file), static_cast<off_t>(offset), SEEK_SET) < 0) return os_error(errno);
  return {};
}

}  // namespace ravlet::platform
