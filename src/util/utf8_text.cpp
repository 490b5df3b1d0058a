/*
 * Decodes, validates, converts and escapes UTF-8 text. `shape_of` gives each lead byte its
 * sequence length and the allowed range of its second byte. `decode_multibyte`,
 * `invalid_run_length` and `Utf8StreamValidator` all share it, so every path rejects the same
 * sequences. The walkers call `decode_utf8_character` and treat a length of 0 as an invalid byte.
 * The lossy decoder replaces such bytes, trimming stops at them, and escaping copies or escapes
 * them.
 */
#include "util/utf8_text.h"

#include <cstdint>
#include <cstring>

#include <fmt/format.h>

namespace ravlet {
namespace utf8_detail {

namespace {

struct SequenceShape {
  size_t length = 0;  // 0: the byte cannot start a sequence
  unsigned char second_low = 0x80, second_high = 0xBF;
};

// The second byte's range excludes overlong forms, surrogates and values past U+10FFFF.
SequenceShape shape_of(unsigned char lead) {
  // Leads 0xC0 and 0xC1 could only start overlong two-byte forms, so two-byte leads begin at 0xC2.
  if (lead >= 0xC2 && lead <= 0xDF) return {2};
  // For example, 0xED 0xA0 would begin the surrogate U+D800, so after 0xED the second byte stops
  // at 0x9F.
  if (lead >= 0xE0 && lead <= 0xEF) {
    return {3, static_cast<unsigned char>(lead == 0xE0 ? 0xA0 : 0x80),
            static_cast<unsigned char>(lead == 0xED ? 0x9F : 0xBF)};
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    return {4, static_cast<unsigned char>(lead == 0xF0 ? 0x90 : 0x80),
            static_cast<unsigned char>(lead == 0xF4 ? 0x8F : 0xBF)};
  }
  return {};
}

}  // namespace

Utf8Character decode_multibyte(std::string_view bytes, size_t pos) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  unsigned char lead = byte(pos);
  SequenceShape shape = shape_of(lead);
  // A lead that cannot start a sequence, or a sequence running past the end, gives length 0 and no
  // value.
  if (shape.length == 0 || pos + shape.length > bytes.size()) return {};
  if (byte(pos + 1) < shape.second_low || byte(pos + 1) > shape.second_high) return {};
  // The lead keeps its low 7 − length bits. For example, 0xC3 0xA9 gives (0x03 << 6) | 0x29 =
  // 0xE9.
  char32_t value = lead & (0xFF >> (shape.length + 1));
  for (size_t i = 1; i < shape.length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return {};
    value = (value << 6) | (byte(pos + i) & 0x3F);
  }
  return {value, shape.length};
}

}  // namespace utf8_detail

namespace {

// Bytes of the longest prefix of an invalid sequence at `pos` that could have started a
// valid one; at least 1. Matches the usual "maximal subpart" replacement.
size_t invalid_run_length(std::string_view bytes, size_t pos) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  utf8_detail::SequenceShape shape = utf8_detail::shape_of(byte(pos));
  if (shape.length == 0) return 1;
  size_t used = 1;
  // The second byte must be in the lead's range to extend the run. For example, 0xE0 0x80 gives
  // runs of 1 and 1, hence two U+FFFD. 0xE2 0x82 followed by `A` gives one run of 2, hence one
  // U+FFFD.
  if (pos + used < bytes.size() && byte(pos + used) >= shape.second_low && byte(pos + used) <= shape.second_high) {
    ++used;
    while (used < shape.length && pos + used < bytes.size() && (byte(pos + used) & 0xC0) == 0x80) ++used;
  }
  return used;
}

// Start of the last character of a non-empty valid prefix ending at `end`.
size_t last_character_start(std::string_view text, size_t end) {
  // Steps back over continuation bytes. On invalid text the decode from here may not span exactly
  // up to `end`, and the caller checks that.
  size_t start = end - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return start;
}

}  // namespace

// Picks the form by size: below 0x80 one byte, below 0x800 two, below 0x10000 three, else four.
// For example, U+20AC becomes 0xE2 0x82 0xAC. No range check is made.
void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

bool is_valid_utf8(std::string_view bytes) {
  Utf8StreamValidator validator;
  // `complete` rejects a text that ends mid-sequence even when `feed` accepted every byte.
  return validator.feed(bytes) && validator.complete();
}

// `pending_`, `low_` and `high_` carry over between calls, so a sequence split across two feeds
// still validates.
bool Utf8StreamValidator::feed(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    if (pending_ == 0) {
      // Runs of ASCII are the common case in source files.
      while (i + 8 <= size) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        // Any byte with its top bit set ends the fast path, and the byte-wise code below handles
        // it.
        if (word & 0x8080808080808080ULL) break;
        i += 8;
      }
      if (i >= size) break;
      unsigned char lead = bytes[i++];
      if (lead < 0x80) continue;
      utf8_detail::SequenceShape shape = utf8_detail::shape_of(lead);
      if (shape.length == 0) return false;
      // Only the second byte gets the lead's narrowed range. Later continuation bytes are checked
      // against 0x80..0xBF.
      pending_ = static_cast<int>(shape.length) - 1;
      low_ = shape.second_low;
      high_ = shape.second_high;
      continue;
    }
    unsigned char next = bytes[i++];
    // An ASCII byte where a continuation is due also fails here.
    if (next < low_ || next > high_) return false;
    --pending_;
    low_ = 0x80;
    high_ = 0xBF;
  }
  return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t length = decode_utf8_character(bytes, pos).length;
    if (length > 0) {
      // Valid sequences are copied byte for byte, not re-encoded.
      out.append(bytes.substr(pos, length));
      pos += length;
    } else {
      append_utf8(out, 0xFFFD);
      // Skipping the whole maximal subpart makes a truncated sequence yield one U+FFFD, not one
      // per byte.
      pos += invalid_run_length(bytes, pos);
    }
  }
  return out;
}

std::string utf16_to_utf8_lossy(std::string_view bytes, ByteOrder order) {
  const auto unit_at = [&](std::size_t pos) {
    const auto first = static_cast<unsigned char>(bytes[pos]);
    const auto second = static_cast<unsigned char>(bytes[pos + 1]);
    return static_cast<char32_t>(order == ByteOrder::big_endian ? (first << 8) | second : (second << 8) | first);
  };
  const auto is_high = [](char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; };
  const auto is_low = [](char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; };
  std::string out;
  // One two-byte unit may need three UTF-8 bytes.
  out.reserve(bytes.size() + bytes.size() / 2);
  std::size_t pos = 0;
  for (; pos + 1 < bytes.size(); pos += 2) {
    const char32_t unit = unit_at(pos);
    // A high surrogate is joined only with a following low one. For example, 0xD83D 0xDE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (is_high(unit) && pos + 3 < bytes.size() && is_low(unit_at(pos + 2))) {
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (unit_at(pos + 2) - 0xDC00));
      // Steps past the low unit; the loop's own step moves past the high one.
      pos += 2;
    } else {
      append_utf8(out, is_high(unit) || is_low(unit) ? 0xFFFD : unit);
    }
  }
  // A last odd byte left over by the loop.
  if (pos < bytes.size()) append_utf8(out, 0xFFFD);
  return out;
}

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_white_space_start(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    Utf8Character character = decode_utf8_character(text, pos);
    // Stops at the first invalid byte, so text starting with invalid UTF-8 is returned whole.
    if (character.length == 0 || !is_unicode_white_space(character.code_point)) break;
    pos += character.length;
  }
  return text.substr(pos);
}

std::string_view trim_white_space_end(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    size_t start = last_character_start(text, end);
    Utf8Character character = decode_utf8_character(text, start);
    // The decode must cover exactly start to end; otherwise those bytes are invalid and trimming
    // stops.
    if (character.length != end - start || !is_unicode_white_space(character.code_point)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
  return trim_white_space_end(trim_white_space_start(text));
}

std::string escape_control_characters(std::string_view text, ControlEscapes which) {
  auto is_control = [](char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); };
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    Utf8Character decoded = decode_utf8_character(text, pos);
    char32_t code_point = decoded.code_point;
    size_t length = decoded.length;
    if (length == 0) {
      // A lone byte in the C1 range is a control character to a terminal in an 8-bit mode.
      unsigned char byte = static_cast<unsigned char>(text[pos]);
      // Only bytes 0x80..0x9F can test true here, since every byte below 0x80 decodes as ASCII.
      if (is_control(byte)) {
        out += fmt::format("\\x{{{:x}}}", byte);
      } else {
        out += text[pos];
      }
      ++pos;
      continue;
    }
    bool layout = code_point == '\n' || code_point == '\t';
    // With `keep_line_layout` only the line feed and tab are exempt; a carriage return is still
    // escaped.
    if (!is_control(code_point) || (layout && which == ControlEscapes::keep_line_layout)) {
      out.append(text, pos, length);
    } else if (code_point == '\n') {
      out += "\\n";
    } else if (code_point == '\r') {
      out += "\\r";
    } else if (code_point == '\t') {
      out += "\\t";
    } else {
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(code_point));
    }
    pos += length;
  }
  return out;
}

// Works byte by byte, so UTF-8 and other bytes from 0x80 up pass through unchanged. NUL gets `\0`
// before the general control case.
std::string quote_text_literal(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace ravlet
