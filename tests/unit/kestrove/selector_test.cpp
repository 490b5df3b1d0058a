#include "kestrove/selector.h"

#include <gtest/gtest.h>

namespace ravlet {
namespace {

TEST(IsGraphSourcePath, ExactExtensionsOnly) {
  for (std::string_view path : {"a.py", "a.js", "a.jsx", "a.mjs", "a.cjs", "a.ts", "a.tsx"}) {
    EXPECT_TRUE(is_graph_source_path(path)) << path;
  }
  for (std::string_view path : {"a.pyi", "a.mts", "a.cts", "a.PY", "README", "a.toml"}) {
    EXPECT_FALSE(is_graph_source_path(path)) << path;
  }
}

TEST(ReverseDependencyWalk, KeepsSmallestDistanceAndOrsTheDynamicMark) {
  // 0 <- 1 <- 2 (test) and 0 <- 2 directly; 3 is a test reached only at equal distance later.
  const ReverseDependencyMap reverse = {{0, {{1, true}, {2, true}}}, {1, {{2, true}}}, {2, {{3, true}}}};
  const TestModules tests = {{2, "/r/test_two.py"}, {3, "/r/test_three.py"}};
  ReachMap reach = {{"/r/test_two.py", Reach{1, false}}, {"/r/test_three.py", Reach{1, false}}};
  reverse_dependency_walk(0, reverse, tests, reach);
  EXPECT_EQ(reach, (ReachMap{{"/r/test_three.py", Reach{1, true}}, {"/r/test_two.py", Reach{1, true}}}));

  ReachMap fresh;
  reverse_dependency_walk(0, reverse, tests, fresh);
  EXPECT_EQ(fresh, (ReachMap{{"/r/test_three.py", Reach{2, true}}, {"/r/test_two.py", Reach{1, true}}}));
}

TEST(ToSelectedTest, FirstMatchingRuleGivesTheReason) {
  const TestIndex tests = {{"/r/t.py", DiscoveredTest{"/r/t.py", "/r", TestRunner::vitest}}};
  struct Case {
    Reach reach;
    bool full_suite;
    bool full_requested;
    SelectionReason reason;
  };
  const Case cases[] = {
      {{0, false}, true, true, SelectionReason::full_requested},
      {{0, false}, true, false, SelectionReason::safety_fallback},
      {{0, true}, false, false, SelectionReason::changed_test},
      {{3, true}, false, false, SelectionReason::dynamic_import},
      {{1, false}, false, false, SelectionReason::direct_dependency},
      {{2, false}, false, false, SelectionReason::transitive_dependency},
  };
  for (const Case& test : cases) {
    std::optional<SelectedTest> selected = to_selected_test("/r/t.py", test.reach, tests, test.full_suite,
                                                            test.full_requested);
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->reason, test.reason);
    EXPECT_EQ(selected->runner, TestRunner::vitest);
    EXPECT_EQ(selected->distance, test.reach.distance);
  }
  EXPECT_FALSE(to_selected_test("/r/other.py", Reach{}, tests, false, false));
}

}  // namespace
}  // namespace ravlet
