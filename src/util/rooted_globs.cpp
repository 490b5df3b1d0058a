/*
 * Matches a path against both glob sets, below the scan root and, for configured patterns, whole.
 */
#include "util/rooted_globs.h"

#include "util/path_components.h"

namespace ravlet {

bool RootedGlobs::is_match(std::string_view path) const {
  const std::string_view below = path_within_root(path, root_);
  if (globs_.built_in.is_match(below) || globs_.configured.is_match(below)) return true;
  // When the path is not under the root, `below` is the whole path and the configured set was
  // already asked.
  return below.size() != path.size() && globs_.configured.is_match(path);
}

}  // namespace ravlet
