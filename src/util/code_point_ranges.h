#pragma once
// Lookup in the sorted tables of inclusive code point ranges that the Unicode properties use.

#include <algorithm>
#include <iterator>
#include <span>

namespace ravlet {

struct CodePointRange {
  char32_t first;
  char32_t last;
};

// `ranges` are sorted and do not overlap.
inline bool in_code_point_ranges(std::span<const CodePointRange> ranges, char32_t c) {
  auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                             [](char32_t value, const CodePointRange& range) { return value < range.first; });
  return it != ranges.begin() && c <= std::prev(it)->last;
}

}  // namespace ravlet
