#include "util/utf8_text.h"

#include <algorithm>
#include <cstddef>

namespace ravlet {
namespace {

struct CodePointRange {
  char32_t first;
  char32_t last;
};

constexpr CodePointRange kUppercaseRanges[] = {
#include "util/uppercase_table.inc"
};

// Length of the well-formed sequence starting at `at`, or 0 when it is not; with 0,
// `invalid_length` is the maximal prefix that could have started a valid sequence (at least 1).
std::size_t sequence_length(std::string_view bytes, std::size_t at, std::size_t& invalid_length,
                            char32_t* decoded = nullptr) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  unsigned char lead = byte(at);
  invalid_length = 1;
  if (lead < 0x80) {
    if (decoded) *decoded = lead;
    return 1;
  }
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;
  char32_t value;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (at + i >= bytes.size()) return 0;
    unsigned char next = byte(at + i);
    unsigned char lower = i == 1 ? low : 0x80;
    unsigned char upper = i == 1 ? high : 0xBF;
    if (next < lower || next > upper) return 0;
    value = (value << 6) | (next & 0x3F);
    invalid_length = i + 1;
  }
  if (decoded) *decoded = value;
  return length;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    // Long ASCII runs are the common case in source code.
    if (static_cast<unsigned char>(bytes[at]) < 0x80) {
      ++at;
      continue;
    }
    std::size_t invalid_length;
    std::size_t length = sequence_length(bytes, at, invalid_length);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t invalid_length;
    std::size_t length = sequence_length(bytes, at, invalid_length);
    if (length == 0) {
      text += "\xEF\xBF\xBD";
      at += invalid_length;
    } else {
      text.append(bytes.substr(at, length));
      at += length;
    }
  }
  return text;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool first_code_point(std::string_view text, char32_t& code_point) {
  if (text.empty()) return false;
  std::size_t invalid_length;
  return sequence_length(text, 0, invalid_length, &code_point) != 0;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t c;
    std::size_t invalid_length;
    std::size_t length = sequence_length(text, begin, invalid_length, &c);
    if (length == 0 || !is_white_space(c)) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    char32_t c;
    std::size_t invalid_length;
    std::size_t length = sequence_length(text, start, invalid_length, &c);
    if (length == 0 || start + length != end || !is_white_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

bool is_uppercase(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  auto it = std::upper_bound(std::begin(kUppercaseRanges), std::end(kUppercaseRanges), c,
                             [](char32_t value, const CodePointRange& range) { return value < range.first; });
  return it != std::begin(kUppercaseRanges) && c <= std::prev(it)->last;
}

}  // namespace ravlet
