// The POSIX look at links on the way to a file.
#include <cerrno>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/os_error.h"
#include "platform/system_parts.h"

namespace ravlet::platform::detail {

LinkEntry link_entry_at(const std::string& path) {
  struct stat info {};
  // Any lstat failure counts as absent.
  if (::lstat(path.c_str(), &info) != 0) return LinkEntry::absent;
  return S_ISLNK(info.st_mode) ? LinkEntry::link : LinkEntry::other;
}

Expected<std::string> read_link(const std::string& path) {
  std::vector<char> buffer(256);
  for (;;) {
    ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0) return os_error(errno);
    // readlink neither says it truncated nor adds a terminator, so a result that fills the buffer
    // is taken as cut short. The buffer then doubles, 256 to 512 and so on, until the length falls
    // below its size.
    if (static_cast<std::size_t>(length) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(length));
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace ravlet::platform::detail
