/*
 * Appends JSON pieces to a string: a quoted, escaped string, an unsigned integer in decimal, and
 * already dumped text with the indent added after each line break.
 */
#include "util/json_text.h"

#include <charconv>

namespace ravlet {

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0x08: out += "\\b"; break;
      case 0x0c: out += "\\f"; break;
      case 0x0a: out += "\\n"; break;
      case 0x0d: out += "\\r"; break;
      case 0x09: out += "\\t"; break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xf];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void append_json_unsigned(std::string& out, std::uint64_t value) {
  // 24 bytes hold the 20 digits of the largest uint64_t, so to_chars cannot run out of room.
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void append_json_indented(std::string& out, std::string_view dumped, std::string_view indent) {
  std::size_t start = 0;
  for (std::size_t end = dumped.find('\n'); end != std::string_view::npos; end = dumped.find('\n', start)) {
    out.append(dumped.substr(start, end + 1 - start));
    out.append(indent);
    start = end + 1;
  }
  out.append(dumped.substr(start));
}

}  // namespace ravlet
