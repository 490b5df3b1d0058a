#pragma once
// Path order: paths compared component by component, each component as raw bytes, a proper
// prefix first. So "a/b/c.py" sorts before "a/b.py", unlike a plain string sort, and the files of
// a directory stay together. Two paths are equivalent only when they are the same text, up to the
// spelling of a separator on Windows, so the order is safe for map keys.

#include <compare>
#include <string_view>

namespace ravlet {

std::strong_ordering compare_paths(std::string_view left, std::string_view right);

// Comparator for std::sort, std::map and std::set; transparent, so string_view keys look up
// std::string entries without a copy.
struct PathOrder {
  using is_transparent = void;
  bool operator()(std::string_view left, std::string_view right) const { return compare_paths(left, right) < 0; }
};

}  // namespace ravlet
