#pragma once
// Glob sets from pattern texts, for the analyses that take them compiled.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "util/glob.h"
#include "util/rooted_globs.h"

namespace ravlet::testing {

inline GlobSet compiled_globs(const std::vector<std::string>& patterns) {
  Expected<GlobSet> set = compile_globs(patterns);
  if (!set) {
    ADD_FAILURE() << set.error().chain();
    return GlobSet();
  }
  return std::move(*set);
}

// Patterns as a user writes them, bound to the scan root `root`.
inline RootedGlobs configured_globs(const std::vector<std::string>& patterns, std::string root = "") {
  return RootedGlobs({GlobSet(), compiled_globs(patterns)}, std::move(root));
}

}  // namespace ravlet::testing
