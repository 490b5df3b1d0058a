/*
 * Loops over read and write until a descriptor is read to its end or fully written, and retries
 * calls interrupted by signals.
 */
#include "platform/posix_io.h"

#include <algorithm>
#include <cerrno>

#include <unistd.h>

#include "platform/input_limit.h"

namespace ravlet::platform::posix {

Status read_to_end(int fd, std::string& content, std::size_t limit) {
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Error::from_os(errno);
    }
    if (got == 0) return {};
    // limit minus the smaller of limit and size cannot wrap: with limit 10 and 8 bytes held, a
    // read of 3 fails while a read of 2 fits.
    if (static_cast<size_t>(got) > limit - std::min(limit, content.size())) return input_too_large(limit);
    content.append(buffer, static_cast<size_t>(got));
  }
}

Status write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return Error::from_os(errno);
    }
    if (written == 0) return Error("write accepted no bytes");
    content.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

}  // namespace ravlet::platform::posix
