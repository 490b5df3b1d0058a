#pragma once
// Path texts: UTF-8, "/" between components as we write them; on Windows "\" is read as a
// separator too.

#include <string>
#include <string_view>

#include "util/error.h"

namespace ravlet::platform {

bool is_absolute_path(std::string_view path);

// `relative` below `base`; an absolute `relative` stands alone.
std::string join_path(std::string_view base, std::string_view relative);

// Absolute, with every link resolved. Fails when the path does not exist.
Expected<std::string> canonical_path(std::string_view path);

}  // namespace ravlet::platform
