/*
 * Answers case questions from generated tables. Uppercase is a range lookup. Lowercasing uses
 * rows, each mapping an evenly spaced run of code points by a fixed offset. ASCII takes a direct
 * path. `lowercase_text` decodes UTF-8 and lowers each character, while `lowercase_ascii` changes
 * only bytes A to Z.
 */
#include "util/unicode_case.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "util/code_point_ranges.h"
#include "util/utf8_text.h"

namespace ravlet {
namespace {

constexpr CodePointRange kUppercaseRanges[] = {
#include "util/uppercase_table.inc"
};

// first, first + stride, ... up to last map to code point + delta.
struct LowercaseRow {
  char32_t first;
  char32_t last;
  std::uint8_t stride;
  std::int32_t delta;
};

constexpr LowercaseRow kLowercaseRows[] = {
#include "util/lowercase_table.inc"
};

}  // namespace

bool is_uppercase(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return in_code_point_ranges(kUppercaseRanges, c);
}

char32_t to_lowercase(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  // The search needs rows sorted by `first`. Only the row just before the first row starting past
  // `c` can hold `c`.
  auto it = std::upper_bound(std::begin(kLowercaseRows), std::end(kLowercaseRows), c,
                             [](char32_t value, const LowercaseRow& row) { return value < row.first; });
  if (it == std::begin(kLowercaseRows)) return c;
  const LowercaseRow& row = *std::prev(it);
  // For example, a row 0x100..0x104 with stride 2 and delta 1 maps 0x102 to 0x103 and leaves 0x101
  // unchanged.
  if (c > row.last || (c - row.first) % row.stride != 0) return c;
  return static_cast<char32_t>(static_cast<std::int64_t>(c) + row.delta);
}

std::string lowercase_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    Utf8Character decoded = decode_utf8_character(text, pos);
    if (decoded.length == 0) {
      // An invalid byte is copied alone and decoding resumes at the next byte. The output length
      // may differ from the input, so `reserve` is only a hint.
      out += text[pos++];
      continue;
    }
    append_utf8(out, to_lowercase(decoded.code_point));
    pos += decoded.length;
  }
  return out;
}

std::string lowercase_ascii(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

}  // namespace ravlet
