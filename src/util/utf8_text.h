#pragma once
// UTF-8 checks for byte texts that come from outside (child output, diff files, arguments).

#include <string>
#include <string_view>

namespace ravlet {

bool is_valid_utf8(std::string_view bytes);

// Every invalid sequence becomes U+FFFD; a sequence cut short counts once.
std::string decode_utf8_lossy(std::string_view bytes);

// The text with every control character (C0, DEL, C1) written as an escape, so that a name
// cannot move the cursor, retitle the window or start a line of its own on a terminal: "\n",
// "\r", "\t", otherwise "\u{1b}"; a stray byte of the C1 range that is not UTF-8 shows as "\x{9b}".
// All else, the backslash and other invalid bytes included, is copied unchanged. With
// `keep_line_layout`, line feeds and tabs stay as they are.
enum class ControlEscapes : bool { all, keep_line_layout };
std::string escape_control_characters(std::string_view text, ControlEscapes which = ControlEscapes::all);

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
