#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <vector>

#include "diff/scope.h"
#include "support/temp_dir.h"
#include "scope_ranges.h"
#include "support/system.h"

namespace ravlet {
namespace {

using testing::TempDir;
using testing::ranges;

TEST(DiffScopeTest, TouchesWhenARangeOverlapsTheInterval) {
  DiffScope scope;
  scope.add_range("a.py", 12, 20);
  scope.add_range("b.py", 13, 20);
  struct Case {
    std::string_view path;
    std::uint64_t first, last;
    bool expected;
  } cases[] = {
      {"a.py", 10, 12, true},  {"b.py", 10, 12, false}, {"a.py", 20, 30, true},
      {"a.py", 21, 30, false}, {"a.py", 15, 15, true},  {"a.py", 1, 100, true},
      {"c.py", 1, 100, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scope.touches(c.path, c.first, c.last), c.expected) << c.path << " " << c.first << ".." << c.last;
  }
  EXPECT_TRUE(scope.contains_file("b.py"));
  EXPECT_FALSE(scope.contains_file("c.py"));
}

// However they are added, a file's ranges come back in line order, those that overlap or meet as
// one, and queries between adds see every range added so far.
TEST(DiffScopeTest, RangesComeBackInLineOrderMerged) {
  constexpr std::uint64_t kMax = kWholeFile.end;
  struct Case {
    const char* name;
    std::vector<LineRange> added;
    std::vector<LineRange> expected;
  } cases[] = {
      {"in order, apart", {{1, 2}, {5, 9}, {20, 20}}, {{1, 2}, {5, 9}, {20, 20}}},
      {"in order, meeting and overlapping", {{1, 2}, {3, 4}, {4, 9}, {6, 7}}, {{1, 9}}},
      {"out of order, repeated", {{5, 9}, {1, 2}, {5, 9}}, {{1, 2}, {5, 9}}},
      {"out of order, meeting across others", {{10, 12}, {1, 3}, {13, 20}, {4, 4}, {30, 30}}, {{1, 4}, {10, 20}, {30, 30}}},
      {"the last line, and a range that names no line", {{kMax, kMax}, {7, 3}, {1, kMax - 1}}, {{1, kMax}}},
  };
  for (const Case& c : cases) {
    DiffScope scope;
    for (std::size_t i = 0; i < c.added.size(); ++i) {
      scope.add_range("a.py", c.added[i].start, c.added[i].end);
      // A query between adds must not lose what comes after it.
      if (i == 1) {
        EXPECT_TRUE(scope.touches("a.py", c.added[0].start, c.added[0].end)) << c.name;
      }
    }
    EXPECT_EQ(ranges(scope, "a.py"), c.expected) << c.name;
    EXPECT_EQ(scope.file_count(), 1u) << c.name;
  }
  DiffScope empty_range;
  empty_range.add_range("a.py", 7, 3);
  EXPECT_TRUE(empty_range.contains_file("a.py"));
  EXPECT_FALSE(empty_range.touches("a.py", 1, 10));
}

// Every finding of a file asks about its own lines, against ranges that are many and apart: the
// answer is the one a look at every range gives.
TEST(DiffScopeTest, TouchesAgreesWithEveryRangeTried) {
  DiffScope scope;
  std::vector<LineRange> added;
  for (std::uint64_t line = 1000; line >= 10; line -= 10) {
    added.push_back({line, line + 1});
    scope.add_range("a.py", line, line + 1);
  }
  for (std::uint64_t first = 1; first <= 1020; ++first) {
    for (std::uint64_t last : {first - 1, first, first + 7, first + 200}) {
      const bool expected = std::any_of(added.begin(), added.end(),
                                        [&](const LineRange& r) { return r.end >= first && r.start <= last; });
      EXPECT_EQ(scope.touches("a.py", first, last), expected) << first << ".." << last;
    }
  }
}

TEST(DiffScopeTest, SpellingsOfOneFileMeetUnderItsCanonicalPath) {
  RAVLET_POSIX_ONLY("symbolic links: wine shows a link as its target");
  TempDir dir;
  dir.write("pkg/a.py", "x = 1\n");
  std::filesystem::create_directory_symlink(dir / "pkg", dir / "linked");
  DiffScope scope;
  scope.add_range(dir / "pkg/a.py", 3, 4);
  for (std::string spelling : {dir / "linked/a.py", dir / "pkg/../pkg/a.py", dir.path() + "//pkg/./a.py"}) {
    EXPECT_TRUE(scope.touches(spelling, 4, 4)) << spelling;
  }
  EXPECT_EQ(scope.canonical_path(dir / "linked/a.py"), dir / "pkg/a.py");

  // Resolved ahead in one batch, repeats and all, the spellings meet the same way.
  DiffScope ahead;
  ahead.add_range(dir / "pkg/a.py", 3, 4);
  const std::vector<std::string> spellings = {dir / "linked/a.py", dir / "pkg/../pkg/a.py", dir / "linked/a.py",
                                              dir / "pkg/b.py"};
  const std::vector<std::string_view> batch(spellings.begin(), spellings.end());
  ahead.resolve_paths(batch);
  EXPECT_TRUE(ahead.touches(dir / "linked/a.py", 4, 4));
  EXPECT_TRUE(ahead.touches(dir / "pkg/../pkg/a.py", 3, 3));
  EXPECT_FALSE(ahead.contains_file(dir / "pkg/b.py"));
  EXPECT_EQ(ahead.canonical_path(dir / "pkg/b.py"), dir / "pkg/b.py");

  // Resolved before the scope exists, then handed over: the scope answers as if it had.
  DiffScope resolved_first;
  resolved_first.resolve_paths(batch);
  DiffScope adopting;
  adopting.add_range(dir / "pkg/a.py", 3, 4);
  adopting.adopt_resolved_paths(std::move(resolved_first));
  EXPECT_TRUE(adopting.touches(dir / "linked/a.py", 4, 4));
  EXPECT_TRUE(adopting.touches(dir / "pkg/../pkg/a.py", 3, 3));
  EXPECT_FALSE(adopting.contains_file(dir / "pkg/b.py"));
  EXPECT_EQ(adopting.file_count(), 1u);
}

// A missing file keeps the spelling it was added under; that spelling still compares as a
// path, not as text.
TEST(DiffScopeTest, MissingFilesAreKeptUnderTheirOwnPath) {
  DiffScope scope;
  scope.add_range("./gone/a.py", 1, 1);
  EXPECT_EQ(scope.canonical_path("./gone/a.py"), "./gone/a.py");
  EXPECT_TRUE(scope.contains_file("./gone//a.py/"));
#ifdef _WIN32
  EXPECT_TRUE(scope.contains_file(".\\gone\\a.py"));
#else
  EXPECT_FALSE(scope.contains_file(".\\gone\\a.py"));
#endif
  EXPECT_FALSE(scope.contains_file("gone/a.py"));
  EXPECT_FALSE(scope.contains_file("./gone/A.py"));
}

TEST(DiffScopeTest, EachPathIsResolvedOnceAndCached) {
  RAVLET_POSIX_ONLY("symbolic links: wine shows a link as its target");
  TempDir dir;
  DiffScope scope;
  std::string alias = dir / "alias.py";
  EXPECT_FALSE(scope.touches(alias, 1, 1));
  dir.write("real.py", "");
  std::filesystem::create_symlink(dir / "real.py", alias);
  // Resolved again, the alias would now lead to real.py; the cached answer stands.
  EXPECT_EQ(scope.canonical_path(alias), alias);
  EXPECT_EQ(DiffScope().canonical_path(alias), dir / "real.py");
}

TEST(DiffScopeTest, FromUnifiedDiffJoinsPathsOntoTheRoot) {
  TempDir dir;
  dir.write("pkg/a.py", "");
  std::string text =
      "diff --git a/pkg/a.py b/pkg/a.py\n"
      "+++ b/pkg/a.py\n"
      "@@ -1 +2,3 @@\n"
      "@@ -9 +20 @@\n"
      "diff --git a/only_deleted.py b/only_deleted.py\n"
      "+++ b/only_deleted.py\n"
      "@@ -1,2 +0,0 @@\n";
  DiffScope scope = DiffScope::from_unified_diff(text, dir.path());
  EXPECT_EQ(scope.file_count(), 1u);
  EXPECT_EQ(ranges(scope, dir / "pkg/a.py"), (std::vector<LineRange>{{2, 4}, {20, 20}}));
  EXPECT_FALSE(scope.contains_file(dir / "only_deleted.py"));

  DiffScope relative = DiffScope::from_unified_diff(text, "proj/");
  EXPECT_TRUE(relative.contains_file("proj/pkg/a.py"));
}

TEST(DiffScopeTest, TextWithoutFileHeadersGivesAnEmptyScope) {
  DiffScope scope = DiffScope::from_unified_diff("--- a.py\n+++ b.py\n@@ -1 +1 @@\n", ".");
  EXPECT_EQ(scope.file_count(), 0u);
  EXPECT_FALSE(scope.touches("./a.py", 1, 1));
  EXPECT_FALSE(scope.touches("./b.py", 1, 1));
}

}  // namespace
}  // namespace ravlet
