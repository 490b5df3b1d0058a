#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "diff/scope.h"

namespace ravlet::testing {

// A copy of the ranges the scope holds for `path`, for comparing with a list.
inline std::vector<LineRange> ranges(const DiffScope& scope, std::string_view path) {
  std::span<const LineRange> found = scope.ranges_of(path);
  return {found.begin(), found.end()};
}

}  // namespace ravlet::testing
