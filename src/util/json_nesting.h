#pragma once
// A look at JSON text before it is parsed into a tree: a tree nested hundreds of thousands of
// levels deep takes as many stack frames to copy, print or free as it has levels. This only
// counts brackets outside strings; it does not validate.

#include <cstddef>
#include <string_view>

#include "util/error.h"

namespace ravlet {

inline constexpr std::size_t kMaxJsonNesting = 128;

// True when arrays and objects anywhere in `text` reach `limit` levels of nesting.
bool json_nested_too_deep(std::string_view text, std::size_t limit = kMaxJsonNesting);

// Fails with "JSON nested 128 or more levels deep" when `json_nested_too_deep`.
Status check_json_nesting(std::string_view text);

}  // namespace ravlet
