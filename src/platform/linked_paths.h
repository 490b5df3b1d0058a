#pragma once
// Symbolic links on the way to a file that is about to be written.

#include <optional>
#include <string>

#include "util/error.h"

namespace ravlet::platform {

// The first symbolic link on the way from `root` down to `path` (which lies below it): `root`
// joined with the first component of `path` below it, then with the next, down to `path`
// itself. Nothing when there is none; a component that does not exist ends the search, since
// nothing below it exists either. `root` itself is not looked at.
std::optional<std::string> first_link_below(const std::string& root, const std::string& path);

// The file `path` stands for when it is a symbolic link: the end of the chain of links that
// starts there (which need not exist yet); `path` itself when it is no link. A chain longer
// than 40 links fails as a loop.
Expected<std::string> follow_final_links(const std::string& path);

}  // namespace ravlet::platform
