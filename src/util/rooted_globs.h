#pragma once
// The globs a scan matches the paths of its files against. Built-in patterns see only the part of
// a path below the scan root, so that where a checkout sits (in a folder named "tests", say) never
// changes what they match; the patterns a user wrote see that part too and, as they always have,
// the whole path as held.

#include <string>
#include <string_view>

#include "util/glob.h"

namespace ravlet {

// One glob list, split by where its patterns come from.
struct GlobsByOrigin {
  GlobSet built_in;
  GlobSet configured;
};

// A glob list bound to the root of one scan.
class RootedGlobs {
 public:
  RootedGlobs() = default;  // matches nothing
  RootedGlobs(GlobsByOrigin globs, std::string root) : globs_(std::move(globs)), root_(std::move(root)) {}

  bool is_match(std::string_view path) const;

  const GlobsByOrigin& globs() const { return globs_; }
  const std::string& root() const { return root_; }

 private:
  GlobsByOrigin globs_;
  std::string root_;
};

}  // namespace ravlet
