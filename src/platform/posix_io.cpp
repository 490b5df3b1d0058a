#include "platform/posix_io.h"

#include <cerrno>

#include <unistd.h>

namespace ravlet::platform::posix {

int read_to_end(int fd, std::string& content) {
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return 0;
    content.append(buffer, static_cast<size_t>(got));
  }
}

}  // namespace ravlet::platform::posix
