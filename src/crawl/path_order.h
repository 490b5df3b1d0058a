#pragma once
// Paths ordered component by component, each component as raw bytes, a proper prefix first:
// "a/b/c.py" sorts before "a/b.py", which a plain text comparison would not do.

#include <compare>
#include <string_view>

namespace ravlet {

std::strong_ordering compare_paths_by_component(std::string_view left, std::string_view right);

struct PathComponentLess {
  bool operator()(std::string_view left, std::string_view right) const {
    return compare_paths_by_component(left, right) < 0;
  }
};

}  // namespace ravlet
