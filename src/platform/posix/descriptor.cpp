#include "platform/posix/descriptor.h"

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/input_limit.h"
#include "platform/os_error.h"

namespace ravlet::platform {

Status FileHandle::close() {
  if (!valid()) return {};
  if (::close(static_cast<int>(release())) != 0) return os_error(errno);
  return {};
}

namespace posix {

FileType type_from_mode(mode_t mode) {
  if (S_ISREG(mode)) return FileType::regular;
  if (S_ISDIR(mode)) return FileType::directory;
  if (S_ISLNK(mode)) return FileType::symlink;
  if (S_ISFIFO(mode)) return FileType::fifo;
  if (S_ISCHR(mode)) return FileType::character_device;
  if (S_ISBLK(mode)) return FileType::block_device;
  if (S_ISSOCK(mode)) return FileType::socket;
  return FileType::unknown;
}

Status read_to_end(int fd, std::string& content, std::size_t limit) {
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (got == 0) return {};
    if (static_cast<size_t>(got) > limit - std::min(limit, content.size())) return input_too_large(limit);
    content.append(buffer, static_cast<size_t>(got));
  }
}

Status write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (written == 0) return Error("write accepted no bytes");
    text.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

}  // namespace posix
}  // namespace ravlet::platform
