/*
 * Tests how RootedGlobs decides a match from a root and a set of patterns kept apart by origin.
 * Each case compiles one pattern into either the built-in or the configured slot of a
 * GlobsByOrigin, wraps it with a root and asks is_match for one path. The cases show that built-in
 * patterns are tested against the part of the path below the root, while configured ones can also
 * match the whole path.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "util/rooted_globs.h"

namespace ravlet {
namespace {

// Compiles the patterns and records a test failure if compiling fails, then returns an empty
// GlobSet so the case still runs.
GlobSet compiled(const std::vector<std::string>& patterns) {
  Expected<GlobSet> set = compile_globs(patterns);
  EXPECT_TRUE(set.has_value());
  return set ? std::move(*set) : GlobSet();
}

// Built-in patterns see only the path below the root; configured ones see the whole path too.
TEST(RootedGlobsTest, FoldersAboveTheRootDecideOnlyForConfiguredPatterns) {
  struct Case {
    const char* pattern;
    bool built_in;
    const char* root;
    const char* path;
    bool expected;
  };
  const Case cases[] = {
      {"**/tests/**", true, "/home/u/tests/proj", "/home/u/tests/proj/pkg/a.py", false},
      {"**/tests/**", true, "/home/u/tests/proj", "/home/u/tests/proj/tests/t.py", true},
      {"**/tests/**", true, "tests", "tests/helpers.py", false},
      {"**/test_*.py", true, "tests/test_a.py", "tests/test_a.py", true},
      {"**/tests/**", false, "/home/u/tests/proj", "/home/u/tests/proj/pkg/a.py", true},
      {"pkg/*.py", false, "fx", "fx/pkg/a.py", true},
      {"fx/pkg/*.py", false, "fx", "fx/pkg/a.py", true},
      {"fx/pkg/*.py", true, "fx", "fx/pkg/a.py", false},
      {"pkg/*.py", false, "fx", "fx/pkg/sub/a.py", false},
      // A path outside the root is matched as it stands.
      {"**/tests/**", true, "/repo", "/elsewhere/tests/a.py", true},
  };
  for (const Case& c : cases) {
    GlobsByOrigin globs;
    (c.built_in ? globs.built_in : globs.configured) = compiled({c.pattern});
    EXPECT_EQ(RootedGlobs(globs, c.root).is_match(c.path), c.expected)
        << c.pattern << (c.built_in ? " (built-in)" : " (configured)") << " root " << c.root << " path " << c.path;
  }
  // A default RootedGlobs has no patterns, so it matches nothing.
  EXPECT_FALSE(RootedGlobs().is_match("a.py"));
}

}  // namespace
}  // namespace ravlet
