/*
 * Finds the running program's file and the working directory, each into a buffer of PATH_MAX bytes
 * that doubles until the answer fits.
 */
#include "platform/process_info.h"

#include <cerrno>
#include <climits>
#include <vector>

#include <unistd.h>

#include "platform/os_error.h"

namespace ravlet::platform {

Expected<std::string> current_executable_path() {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return os_error(errno);
    // readlink truncates without saying so, so a length that fills the whole buffer may be cut and
    // is retried with twice the room.
    if (static_cast<std::size_t>(length) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(length));
    buffer.resize(buffer.size() * 2);
  }
}

Expected<std::string> current_directory() {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.data());
    if (errno != ERANGE) return os_error(errno);
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace ravlet::platform
