/*
 * Appends floats as short JSON numbers with a trimmed exponent, line breaks with two-space
 * indentation, and fingerprints as bare lowercase hexadecimal.
 */
#include "metrics/json_text.h"

#include <charconv>
#include <cmath>

namespace ravlet::metrics {

void append_json_float(std::string& out, float value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  // The exponent comes as "e+20" or "e-07"; the shortest number needs neither the plus nor the zero.
  std::size_t exponent = text.find('e');
  if (exponent == std::string_view::npos) {
    out.append(text);
    return;
  }
  out.append(text.substr(0, exponent + 1));
  std::size_t digits = exponent + 1;
  if (text[digits] == '-') out += text[digits++];
  if (text[digits] == '+') ++digits;
  while (digits + 1 < text.size() && text[digits] == '0') ++digits;
  out.append(text.substr(digits));
}

void append_newline_indent(std::string& out, int depth) {
  out += '\n';
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

std::string fingerprint_text(std::uint64_t fingerprint) {
  char buffer[20];
  // Sixteen hex digits cover any 64-bit value, so twenty bytes always suffice.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, fingerprint, 16);
  return std::string(buffer, result.ptr);
}

}  // namespace ravlet::metrics
