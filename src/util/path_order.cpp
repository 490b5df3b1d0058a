#include "util/path_order.h"

#include <algorithm>

namespace ravlet {

std::strong_ordering compare_paths(std::string_view left, std::string_view right) {
  // At the first differing byte, a "/" ends its component while the other component goes on,
  // so the "/" side is the shorter component and comes first. Elsewhere bytes compare unsigned.
  const std::size_t common = std::min(left.size(), right.size());
  for (std::size_t index = 0; index < common; ++index) {
    const auto a = static_cast<unsigned char>(left[index]);
    const auto b = static_cast<unsigned char>(right[index]);
    if (a == b) continue;
    if (a == '/') return std::strong_ordering::less;
    if (b == '/') return std::strong_ordering::greater;
    return a <=> b;
  }
  return left.size() <=> right.size();
}

}  // namespace ravlet
