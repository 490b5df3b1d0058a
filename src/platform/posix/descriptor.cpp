/*
 * Maps stat mode bits to FileType, and writes a whole buffer to a descriptor by looping until
 * every byte is taken.
 */
#include "platform/posix/descriptor.h"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/os_error.h"

namespace ravlet::platform::posix {

FileType type_from_mode(mode_t mode) {
  if (S_ISREG(mode)) return FileType::regular;
  if (S_ISDIR(mode)) return FileType::directory;
  if (S_ISLNK(mode)) return FileType::symlink;
  if (S_ISFIFO(mode)) return FileType::fifo;
  if (S_ISCHR(mode)) return FileType::character_device;
  if (S_ISBLK(mode)) return FileType::block_device;
  if (S_ISSOCK(mode)) return FileType::socket;
  // Any mode outside the seven kinds tested above falls to unknown.
  return FileType::unknown;
}

Status write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    // A write that takes zero bytes would otherwise loop forever, so it ends with an error.
    if (written == 0) return Error("write accepted no bytes");
    // For example, writing 10 bytes and getting 4 leaves 6 for the next pass.
    text.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

}  // namespace ravlet::platform::posix
