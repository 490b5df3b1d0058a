#include "util/path_order.h"

#include <algorithm>

#include "util/path_components.h"

namespace ravlet {
namespace {

constexpr bool ends_component(unsigned char c) { return c == '/' || (kPreferredSeparator == '\\' && c == '\\'); }

}  // namespace

std::strong_ordering compare_paths(std::string_view left, std::string_view right) {
  // At the first differing byte, a separator ends its component while the other component goes
  // on, so the separator's side is the shorter component and comes first. Elsewhere bytes compare
  // unsigned. On Windows "/" and "\" are the same separator.
  const std::size_t common = std::min(left.size(), right.size());
  for (std::size_t index = 0; index < common; ++index) {
    const auto a = static_cast<unsigned char>(left[index]);
    const auto b = static_cast<unsigned char>(right[index]);
    if (a == b) continue;
    const bool a_ends = ends_component(a);
    const bool b_ends = ends_component(b);
    if (a_ends && b_ends) continue;
    if (a_ends) return std::strong_ordering::less;
    if (b_ends) return std::strong_ordering::greater;
    return a <=> b;
  }
  return left.size() <=> right.size();
}

}  // namespace ravlet
