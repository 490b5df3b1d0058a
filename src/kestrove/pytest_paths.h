#pragma once
// The directories a project's pytest configuration restricts its tests to ("testpaths").

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "findings/diagnostic.h"
#include "util/error.h"

namespace ravlet {

// Each configured test path joined onto `root`, in configured order; empty when none is set.
// Only an unreadable or malformed pyproject.toml fails. A file past the size of a configuration
// file is set aside, as a missing one would be, and its notice added to `notices`.
Expected<std::vector<std::string>> discover_pytest_testpaths(const std::string& root, std::vector<Diagnostic>& notices);

// The items of `testpaths` in the section headed exactly `header`; nothing when the file, the
// section, the key or every item is missing, or the file was set aside (see above).
std::optional<std::vector<std::string>> read_ini_testpaths(const std::string& file, std::string_view header,
                                                           std::vector<Diagnostic>& notices);

}  // namespace ravlet
