/*
 * Converts any byte string into valid UTF-8. Each well-formed sequence is copied unchanged. Each
 * byte that cannot start one is replaced by U+FFFD, and decoding resumes at the next byte.
 */
#include "cli/utf8.h"

#include <cstdint>

namespace ravlet::cli {
namespace {

// Length of the valid UTF-8 sequence at the start of `bytes`, or 0 when it is invalid.
std::size_t valid_sequence_length(std::string_view bytes) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  // The bound check makes a sequence that is cut off at the end of the input fail, instead of
  // reading past the end.
  auto continuation = [&](std::size_t i) { return i < bytes.size() && (byte(i) & 0xC0) == 0x80; };
  std::uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms.
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (!continuation(1) || !continuation(2)) return 0;
    if (lead == 0xE0 && byte(1) < 0xA0) return 0;  // overlong
    if (lead == 0xED && byte(1) > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
    if (lead == 0xF0 && byte(1) < 0x90) return 0;  // overlong
    if (lead == 0xF4 && byte(1) > 0x8F) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string result;
  result.reserve(bytes.size());
  while (!bytes.empty()) {
    std::size_t length = valid_sequence_length(bytes);
    if (length == 0) {
      result += "\xEF\xBF\xBD";
      // Only one byte is skipped, so the bytes E2 82 at the end of the input give two U+FFFD: the
      // lead fails for want of a third byte, then the lone continuation byte fails as a lead.
      length = 1;
    } else {
      result.append(bytes.substr(0, length));
    }
    bytes.remove_prefix(length);
  }
  return result;
}

}  // namespace ravlet::cli
