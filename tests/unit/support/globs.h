#pragma once
// Glob sets from pattern texts, for the analyses that take them compiled.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "util/glob.h"

namespace ravlet::testing {

inline GlobSet compiled_globs(const std::vector<std::string>& patterns) {
  Expected<GlobSet> set = compile_globs(patterns);
  if (!set) {
    ADD_FAILURE() << set.error().chain();
    return GlobSet();
  }
  return std::move(*set);
}

}  // namespace ravlet::testing
