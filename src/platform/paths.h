#pragma once
// Path texts: UTF-8, in the platform's spelling (util/path_components.h) as we write them; on
// Windows "\" and "/" are both read as separators, except inside a verbatim path.

#include <string>
#include <string_view>

#include "util/error.h"

namespace ravlet::platform {

bool is_absolute_path(std::string_view path);

// `relative` below `base`; an absolute `relative` stands alone. Both are taken in any spelling
// and the result is written in the platform's.
std::string join_path(std::string_view base, std::string_view relative);

// Absolute, with every link resolved. Fails when the path does not exist.
Expected<std::string> canonical_path(std::string_view path);

}  // namespace ravlet::platform
