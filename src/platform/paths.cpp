/*
 * Joins a path onto a base, letting an absolute one stand alone, in the platform's spelling.
 */
#include "platform/paths.h"

#include "util/path_components.h"

namespace ravlet::platform {

std::string join_path(std::string_view base, std::string_view relative) {
  if (is_absolute_path(relative)) return platform_path_spelling(relative);
  // With '/' as the separator, the texts are appended unchanged.
  if constexpr (kPreferredSeparator == '/') return append_path(base, relative);
  return append_path(platform_path_spelling(base), platform_path_spelling(relative));
}

}  // namespace ravlet::platform
