#pragma once
// Membership in the short constant lists of names that language rules compare against.

#include <string_view>

namespace ravlet {

// True when `text` equals one of `names` (any range of texts comparable with a string view).
template <typename Names>
constexpr bool is_one_of(std::string_view text, const Names& names) {
  for (std::string_view name : names) {
    if (text == name) return true;
  }
  return false;
}

}  // namespace ravlet
