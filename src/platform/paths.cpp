#include "platform/paths.h"

#include "util/path_components.h"

namespace ravlet::platform {

std::string join_path(std::string_view base, std::string_view relative) {
  if (is_absolute_path(relative)) return std::string(relative);
  return append_path(base, relative);
}

}  // namespace ravlet::platform
