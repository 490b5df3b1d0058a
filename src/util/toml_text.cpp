/*
 * Writes a text as a TOML string. A text holding a quote or backslash but no single quote or
 * control byte goes in single quotes as it is, so `C:\dir` becomes `'C:\dir'`. Any other text
 * becomes a basic string with the needed escapes.
 */
#include "util/toml_text.h"

#include <fmt/format.h>

namespace ravlet {

std::string quote_toml_string(std::string_view text) {
  bool needs_escape = false;
  bool literal_possible = true;
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') needs_escape = true;
    if (c == '\'' || c < 0x20 || c == 0x7F) literal_possible = false;
  }
  if (needs_escape && literal_possible) return fmt::format("'{}'", text);
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{:04X}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace ravlet
