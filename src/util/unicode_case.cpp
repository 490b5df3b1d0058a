#include "util/unicode_case.h"

#include "util/code_point_ranges.h"

namespace ravlet {
namespace {

constexpr CodePointRange kUppercaseRanges[] = {
#include "util/uppercase_table.inc"
};

}  // namespace

bool is_uppercase(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return in_code_point_ranges(kUppercaseRanges, c);
}

}  // namespace ravlet
