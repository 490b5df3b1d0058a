#pragma once
// Writing JSON text straight into a byte buffer, with the escaping every metrics file shares.

#include <cstdint>
#include <string>
#include <string_view>

#include "util/json_text.h"

namespace ravlet::metrics {

// The shortest number that reads back as the same float; null when not finite.
void append_json_float(std::string& out, float value);

// Two-space pretty printing helpers: a line break and the indentation of `depth` levels.
void append_newline_indent(std::string& out, int depth);

// The fingerprint as stored: lowercase hexadecimal, no prefix, no leading zeros.
std::string fingerprint_text(std::uint64_t fingerprint);

}  // namespace ravlet::metrics
