/*
 * Reports whether stat succeeds for a path, links followed; any failure counts as absent.
 */
#include "platform/path_status.h"

#include <sys/stat.h>

namespace ravlet::platform {

bool path_exists(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace ravlet::platform
