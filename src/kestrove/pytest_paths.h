#pragma once
// The directories a project's pytest configuration restricts its tests to ("testpaths").

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace ravlet {

// Each configured test path joined onto `root`, in configured order; empty when none is set.
// Only an unreadable or malformed pyproject.toml fails.
Expected<std::vector<std::string>> discover_pytest_testpaths(const std::string& root);

// The items of `testpaths` in the section headed exactly `header`; nothing when the file, the
// section, the key or every item is missing.
std::optional<std::vector<std::string>> read_ini_testpaths(const std::string& file, std::string_view header);

}  // namespace ravlet
