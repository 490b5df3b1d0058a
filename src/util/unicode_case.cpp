#include "util/unicode_case.h"

#include <algorithm>
#include <iterator>

namespace ravlet {
namespace {

struct CodePointRange {
  char32_t first;
  char32_t last;
};

constexpr CodePointRange kUppercaseRanges[] = {
#include "util/uppercase_table.inc"
};

}  // namespace

bool is_uppercase(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  auto it = std::upper_bound(std::begin(kUppercaseRanges), std::end(kUppercaseRanges), c,
                             [](char32_t value, const CodePointRange& range) { return value < range.first; });
  return it != std::begin(kUppercaseRanges) && c <= std::prev(it)->last;
}

}  // namespace ravlet
