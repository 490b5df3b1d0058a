#include "util/unicode_alphanumeric.h"

#include <algorithm>
#include <iterator>

namespace ravlet {
namespace {

struct CodePointRange {
  char32_t first;
  char32_t last;
};

constexpr CodePointRange kAlphanumericRanges[] = {
#include "util/alphanumeric_table.inc"
};

}  // namespace

bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  auto it = std::upper_bound(std::begin(kAlphanumericRanges), std::end(kAlphanumericRanges), c,
                             [](char32_t value, const CodePointRange& range) { return value < range.first; });
  return it != std::begin(kAlphanumericRanges) && c <= std::prev(it)->last;
}

}  // namespace ravlet
