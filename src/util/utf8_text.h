#pragma once
// The one UTF-8 decoder. Two policies over it:
//   strict: any invalid sequence rejects the whole text (is_valid_utf8, Utf8StreamValidator);
//   lossy:  each invalid sequence becomes U+FFFD, a sequence cut short counting once
//           (decode_utf8_lossy).

#include <cstddef>
#include <string>
#include <string_view>

namespace ravlet {

// One decoded character; `length` is 0 when the bytes at that position are not valid UTF-8.
struct Utf8Character {
  char32_t code_point = 0;
  std::size_t length = 0;
};

namespace utf8_detail {
Utf8Character decode_multibyte(std::string_view bytes, std::size_t pos);
}  // namespace utf8_detail

// Decodes the character starting at `pos` (which must be inside `bytes`). Inline for ASCII, which
// glob matching and name checks meet on every byte.
inline Utf8Character decode_utf8_character(std::string_view bytes, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(bytes[pos]);
  if (lead < 0x80) return {lead, 1};
  return utf8_detail::decode_multibyte(bytes, pos);
}

bool is_valid_utf8(std::string_view bytes);

// The UTF-8 form of one code point, appended to `out`.
void append_utf8(std::string& out, char32_t code_point);

std::string decode_utf8_lossy(std::string_view bytes);

// What a UTF-8 text may start with where an editor or a shell wrote a byte order mark.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// UTF-16 code units, two bytes each in `order`, as UTF-8; a lone surrogate and a last odd byte
// become U+FFFD.
enum class ByteOrder : bool { little_endian, big_endian };
std::string utf16_to_utf8_lossy(std::string_view bytes, ByteOrder order);

// Appends the UTF-8 form of a code point the caller has checked is a Unicode scalar value.
void append_utf8(std::string& out, char32_t code_point);

// The text with every control character (C0, DEL, C1) written as an escape, so that a name
// cannot move the cursor, retitle the window or start a line of its own on a terminal: "\n",
// "\r", "\t", otherwise "\u{1b}"; a stray byte of the C1 range that is not UTF-8 shows as "\x{9b}".
// All else, the backslash and other invalid bytes included, is copied unchanged. With
// `keep_line_layout`, line feeds and tabs stay as they are.
enum class ControlEscapes : bool { all, keep_line_layout };
std::string escape_control_characters(std::string_view text, ControlEscapes which = ControlEscapes::all);

// The text in double quotes, with quotes, backslashes and control characters escaped, so that a
// value holding a line break cannot split a one-line message.
std::string quote_text_literal(std::string_view text);

// Strict checking of a text that arrives in pieces, so that a file need not be held whole.
class Utf8StreamValidator {
 public:
  // False once the bytes so far cannot begin a valid text.
  bool feed(std::string_view bytes);
  // True when the text fed so far ends on a whole character.
  bool complete() const { return pending_ == 0; }

 private:
  int pending_ = 0;
  unsigned char low_ = 0x80;
  unsigned char high_ = 0xBF;
};

// The Unicode White_Space property.
bool is_unicode_white_space(char32_t code_point);

// Trims Unicode white space; invalid UTF-8 is never trimmed.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);

// Calls `visit(code_point)` for each character; stops at the first invalid sequence and
// returns false there, true when the whole text was valid.
template <typename Visit>
bool for_each_code_point(std::string_view bytes, Visit&& visit) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    Utf8Character character = decode_utf8_character(bytes, pos);
    if (character.length == 0) return false;
    visit(character.code_point);
    pos += character.length;
  }
  return true;
}

}  // namespace ravlet
