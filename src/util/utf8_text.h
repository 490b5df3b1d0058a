#pragma once
// UTF-8 checks for byte texts that come from outside (child output, diff files, arguments).

#include <string>
#include <string_view>

namespace ravlet {

bool is_valid_utf8(std::string_view bytes);

// Every invalid sequence becomes U+FFFD; a sequence cut short counts once.
std::string decode_utf8_lossy(std::string_view bytes);

// For a terminal: every control character (U+0000 to U+001F, U+007F to U+009F) written as
// "\x" and two lowercase hex digits, so a file name cannot move the cursor or change colours.
// A byte that is not valid UTF-8 is written the same way.
std::string escape_control_characters(std::string_view text);

// The Unicode White_Space property.
bool is_unicode_white_space(char32_t code_point);

// Trims Unicode white space; invalid UTF-8 is never trimmed.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);

// Calls `visit(code_point)` for each character; stops at the first invalid sequence and
// returns false there, true when the whole text was valid.
template <typename Visit>
bool for_each_code_point(std::string_view bytes, Visit&& visit);

namespace utf8_detail {
// Length of the valid sequence at `pos` and its code point; 0 when it is not valid.
size_t decode_one(std::string_view bytes, size_t pos, char32_t& code_point);
}  // namespace utf8_detail

template <typename Visit>
bool for_each_code_point(std::string_view bytes, Visit&& visit) {
  size_t pos = 0;
  while (pos < bytes.size()) {
    char32_t code_point = 0;
    size_t length = utf8_detail::decode_one(bytes, pos, code_point);
    if (length == 0) return false;
    visit(code_point);
    pos += length;
  }
  return true;
}

}  // namespace ravlet
