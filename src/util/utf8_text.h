#pragma once
// Small UTF-8 text helpers: validity, lossy decoding, Unicode-aware trimming and case tests.

#include <cstdint>
#include <string>
#include <string_view>

namespace ravlet {

bool is_valid_utf8(std::string_view bytes);

// `bytes` as text, each maximal invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Unicode White_Space characters.
bool is_white_space(char32_t code_point);

// `text` without leading and trailing white space; `text` must be valid UTF-8.
std::string_view trim_white_space(std::string_view text);

// The Unicode Uppercase property (A to Z and the upper-case letters of every other alphabet).
bool is_uppercase(char32_t code_point);

// The first code point of valid UTF-8 `text`; nothing when `text` is empty.
bool first_code_point(std::string_view text, char32_t& code_point);

}  // namespace ravlet
