/*
 * Tells letters and digits apart from other characters: ASCII by direct comparison, other code
 * points by lookup in a generated range table.
 */
#include "util/unicode_alphanumeric.h"

#include "util/code_point_ranges.h"

namespace ravlet {
namespace {

constexpr CodePointRange kAlphanumericRanges[] = {
#include "util/alphanumeric_table.inc"
};

}  // namespace

bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  return in_code_point_ranges(kAlphanumericRanges, c);
}

}  // namespace ravlet
