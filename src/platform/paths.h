#pragma once
// What paths mean to the system: which are absolute, joining one onto another, the canonical form.
// Texts are UTF-8; their separators and spelling are util/path_components.h's.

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

// The folder or file `path` leads to: absolute, every link resolved, each name as the file system
// stores it (on Windows its letter case and long form, the drive-letter form of the root). What a
// folder typed "." or "..", relative, through a link, in another letter case or drive-relative is
// really called; the working folder is always the one a link leads to. Fails when it is not
// there. On Windows, where the system cannot say where a link leads, each name is looked up in its
// folder and a link keeps its own.
Expected<std::string> stored_path(std::string_view path);

}  // namespace ravlet::platform
