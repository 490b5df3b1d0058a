#pragma once
// A look at TOML text before it reaches the TOML library, whose parser recurses once per dotted
// key segment and per nested value: a key of tens of thousands of segments would overflow the
// stack. This only counts; it does not validate.

#include <cstddef>
#include <string_view>

#include "util/error.h"

namespace ravlet {

inline constexpr std::size_t kMaxTomlNesting = 256;

// Fails with "TOML nested deeper than 256 levels (line {})" when, anywhere, the dotted key
// segments plus the enclosing arrays and inline tables (with their keys' segments) exceed the
// limit.
Status check_toml_nesting(std::string_view text, std::size_t limit = kMaxTomlNesting);

}  // namespace ravlet
