#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

#include "util/path_components.h"

namespace ravlet {
namespace {

using Parts = std::vector<std::string_view>;

TEST(PathComponents, SplitParentAndFinalName) {
  struct Case {
    std::string_view path;
    Parts components;
    std::optional<std::string_view> parent;
    std::optional<std::string_view> final_name;
  };
  const Case cases[] = {
      {"./pkg/a.py", {".", "pkg", "a.py"}, "./pkg", "a.py"},
      {"./a.py", {".", "a.py"}, ".", "a.py"},
      {"a.py", {"a.py"}, std::nullopt, "a.py"},
      {".", {"."}, std::nullopt, std::nullopt},
      {"/", {"/"}, std::nullopt, std::nullopt},
      {"/a.py", {"/", "a.py"}, "/", "a.py"},
      // Repeated separators, inner "." and a trailing separator vanish; ".." stays.
      {"a//./b/", {"a", "b"}, "a", "b"},
      {"a/../b", {"a", "..", "b"}, "a/..", "b"},
      {"a/..", {"a", ".."}, "a", std::nullopt},
#ifdef _WIN32
      // Backslashes separate as well.
      {"C:\\proj\\pkg\\a.py", {"C:", "proj", "pkg", "a.py"}, "C:\\proj\\pkg", "a.py"},
      {"\\pkg\\a.py", {"\\", "pkg", "a.py"}, "\\pkg", "a.py"},
#else
      // Elsewhere a backslash is a character of a name.
      {"pkg/x\\.py", {"pkg", "x\\.py"}, "pkg", "x\\.py"},
      {"\\pkg\\a.py", {"\\pkg\\a.py"}, std::nullopt, "\\pkg\\a.py"},
#endif
      {"", {}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(path_components(c.path), c.components) << c.path;
    EXPECT_EQ(parent_path(c.path), c.parent) << c.path;
    EXPECT_EQ(final_component(c.path), c.final_name) << c.path;
    EXPECT_EQ(path_component_count(c.path), c.components.size()) << c.path;
  }
}

TEST(PathComponents, PrefixesCompareWholeComponents) {
  struct Case {
    std::string_view path;
    std::string_view prefix;
    std::optional<Parts> rest;
  };
  const Case cases[] = {
      {"./src/pkg/a.py", "./src", Parts{"pkg", "a.py"}},
      {"./src/pkg/a.py", "./src/", Parts{"pkg", "a.py"}},
      {"./src/pkg/a.py", "src", std::nullopt},
      {"./srcx/a.py", "./src", std::nullopt},
      {"/repo/a.py", "/repo", Parts{"a.py"}},
      {"/repo/a.py", "/repo/a.py", Parts{}},
      {"a.py", "", Parts{"a.py"}},
      {"/repo", "/repo/a.py", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(components_after_prefix(c.path, c.prefix), c.rest) << c.path << " / " << c.prefix;
    EXPECT_EQ(path_starts_with(c.path, c.prefix), c.rest.has_value()) << c.path << " / " << c.prefix;
  }
}

TEST(PathComponents, PathBelowRootKeysSnapshots) {
  struct Case {
    std::string_view path;
    std::string_view root;
    std::string_view below;
  };
  const Case cases[] = {
      {"/repo/pkg/a.py", "/repo", "pkg/a.py"},
      // Spellings of one root give one key.
      {"/repo//pkg/./a.py", "/repo/", "pkg/a.py"},
      {"./repo/a.py", "repo", "./repo/a.py"},
      // A path outside the root, or beside it with a longer name, keeps its own spelling.
      {"/repox/a.py", "/repo", "/repox/a.py"},
      {"/elsewhere/a.py", "/repo", "/elsewhere/a.py"},
  };
  for (const Case& c : cases) EXPECT_EQ(path_below_root(c.path, c.root), c.below) << c.path << " / " << c.root;
}

}  // namespace
}  // namespace ravlet
