/*
 * Tests the selector that picks the tests affected by a change. It covers which paths count as
 * graph sources and the walk from changed modules back through every kind of importer to test
 * modules. That walk records a distance per test and marks paths that pass through a computed
 * import. It also covers the ordered rules that turn each reach into a reason.
 * select_affected_tests is then run end to end on a temporary Git repository that is committed
 * afresh for each test; select passes repo-relative changed paths, and distances turns results
 * back into relative forward-slash paths for comparison.
 */
#include "kestrove/selector.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "diff/git_repo.h"
#include "graph_support/python_tree.h"
#include "spine/impact/change_impact.h"
#include "scan_context/scan_context.h"

namespace ravlet {
namespace {

// Only the seven listed extensions pass, and the check is case-sensitive, so a.PY fails; .pyi,
// .mts and .cts are not graph sources either.
TEST(IsGraphSourcePath, ExactExtensionsOnly) {
  for (std::string_view path : {"a.py", "a.js", "a.jsx", "a.mjs", "a.cjs", "a.ts", "a.tsx"}) {
    EXPECT_TRUE(is_graph_source_path(path)) << path;
  }
  for (std::string_view path : {"a.pyi", "a.mts", "a.cts", "a.PY", "README", "a.toml"}) {
    EXPECT_FALSE(is_graph_source_path(path)) << path;
  }
}

// The loader imports its plugins by a computed name, and tests import the registry by one; a test
// imports the loader, a conftest imports it for the tests below it, and another test imports the
// plugin itself.
class ImporterWalk : public ::testing::Test {
 protected:
  // Members are initialised in declaration order: tree before graph because the initializer calls
  // tree.parse_sources, and graph before nodes because module_index_by_path reads it.
  ImporterWalk()
      : graph(testing::module_graph(
            tree.parse_sources({
                {"pkg/__init__.py", ""},
                {"pkg/loader.py", "def load(name):\n    pass\n"},
                {"pkg/registry.py", "import pkg.plugins.csv\n"},
                {"pkg/plugins/__init__.py", ""},
                {"pkg/plugins/csv.py", ""},
                {"pkg/cli.py", "from pkg.loader import load\n"},
                {"pkg/tool.py", ""},
                {"tests/test_load.py", "from pkg.loader import load\n"},
                {"tests/test_csv.py", "import pkg.plugins.csv\n"},
                {"tests/test_registry.py", ""},
                {"tests/conftest.py", "from pkg.loader import load\n"},
                {"tests/fixtures/test_fixture.py", ""},
            }),
            {}, tree.root_names())),
        nodes(module_index_by_path(graph)) {
    // computed maps an imported node to its importers by computed name, each marked true: the
    // loader reaches csv, and two tests reach the registry.
    computed = {{node("pkg/plugins/csv.py"), {{node("pkg/loader.py"), true}}},
                {node("pkg/registry.py"), {{node("tests/test_registry.py"), true}, {node("tests/test_csv.py"), true}}}};
    // test_fixture counts as importing the conftest above it, so the walk can go from the conftest
    // on to that test.
    implicit = {{node("tests/conftest.py"), {node("tests/fixtures/test_fixture.py")}}};
    // Only these four are test modules; conftest.py is not one, so the walk passes through it
    // without selecting it.
    for (std::string_view test :
         {"tests/test_load.py", "tests/test_csv.py", "tests/test_registry.py", "tests/fixtures/test_fixture.py"}) {
      tests.emplace(node(test), tree.path(test));
    }
  }
  // at throws for a path that is not in the graph, so a mistyped path fails the fixture at once.
  NodeIndex node(std::string_view relative) const { return nodes.at(tree.path(relative)); }

  testing::PythonTree tree;
  const ModuleGraph graph;
  const PathToNode nodes;
  ReverseDependencyMap computed;
  ImplicitImporters implicit;
  TestModules tests;
};

TEST_F(ImporterWalk, FollowsEveryKindOfImporterAndMarksWhatAComputedImportLeadsTo) {
  const ImporterGraph importers{graph, implicit, computed};
  ReachMap fresh;
  // The walk starts at distance 0 from csv. test_csv imports csv plainly (1). test_load imports
  // the loader, which imports csv by computed name (2). test_registry reaches csv through the
  // registry (2). The conftest imports the loader (2), and the fixture test reaches the conftest
  // implicitly (3). Every reach is marked because a computed edge is on some path to it.
  reverse_dependency_walk({node("pkg/plugins/csv.py")}, 0, importers, tests, fresh);
  EXPECT_EQ(fresh, (ReachMap{{tree.path("tests/fixtures/test_fixture.py"), Reach{3, true}},
                             // Imported plainly, and also by way of the registry's computed import.
                             {tree.path("tests/test_csv.py"), Reach{1, true}},
                             {tree.path("tests/test_load.py"), Reach{2, true}},
                             {tree.path("tests/test_registry.py"), Reach{2, true}}}));

  // A smaller distance known before stays and takes the mark; a larger one gives way.
  ReachMap known = {{tree.path("tests/test_load.py"), Reach{1, false}},
                    {tree.path("tests/fixtures/test_fixture.py"), Reach{5, false}}};
  // The walk starts at distance 1 from the loader. test_load would be 2, so the known 1 stays. The
  // fixture test comes in at 3 through the conftest, below the known 5, and takes the walk's
  // unmarked reach. tool.py has no importers and adds nothing.
  reverse_dependency_walk({node("pkg/loader.py"), node("pkg/tool.py")}, 1, importers, tests, known);
  EXPECT_EQ(known, (ReachMap{{tree.path("tests/fixtures/test_fixture.py"), Reach{3, false}},
                             {tree.path("tests/test_load.py"), Reach{1, false}}}));

  // cli.py and tool.py have no importer path to any test, while the conftest reaches the fixture
  // test through its implicit edge.
  const std::vector<bool> reaching = nodes_reaching_tests(importers, tests);
  for (std::string_view module : {"pkg/plugins/csv.py", "pkg/loader.py", "pkg/registry.py", "tests/conftest.py"}) {
    EXPECT_TRUE(reaching[node(module)]) << module;
  }
  for (std::string_view module : {"pkg/cli.py", "pkg/tool.py"}) EXPECT_FALSE(reaching[node(module)]) << module;
}

// The rules go in order: full requested, then any full suite as a safety fallback, then distance 0
// as a changed test, then a marked reach as a dynamic import, then distance 1 as direct, and
// anything else as transitive. The case {0, true} gives changed_test, so distance 0 is checked
// before the mark.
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
  // A file that is not in the test index gives no selection.
  EXPECT_FALSE(to_selected_test("/r/other.py", Reach{}, tests, false, false));
}

}  // namespace
}  // namespace ravlet

namespace ravlet {
namespace {

// A package where tests reach `core` at different depths: a -> core, b -> a, test_a -> a,
// test_b -> b, test_core -> core.
class SelectAffectedTestsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::isolate_git_from_the_host(); }
  // The package forms the chain core <- a <- b, with test_a importing a and test_b importing b;
  // lonely.py and README.md are imported by nothing.
  void SetUp() override {
    repo.write("pkg/__init__.py", "");
    repo.write("pkg/core.py", "X = 1\n");
    repo.write("pkg/a.py", "from pkg.core import X\n");
    repo.write("pkg/b.py", "from pkg.a import X\n");
    repo.write("pkg/lonely.py", "Y = 2\n");
    repo.write("tests/test_a.py", "from pkg.a import X\n");
    repo.write("tests/test_b.py", "from pkg.b import X\n");
    repo.write("README.md", "hello\n");
    repo.commit_all("base");
  }
  // A failed selection is reported through EXPECT and yields an empty report for the caller's
  // checks.
  SelectionReport select(std::vector<std::string> changed, bool full = false) {
    KestroveArgs args;
    args.changed_files = std::move(changed);
    args.full = full;
    Expected<SelectionReport> report = select_affected_tests(repo.path(), args, ScanEnvironment{});
    EXPECT_TRUE(report) << report.error().chain();
    return report ? std::move(*report) : SelectionReport{};
  }
  // substr drops the repository path and the separator after it, and with_forward_slashes makes
  // the relative path compare the same on every platform.
  std::vector<std::pair<std::string, std::uint64_t>> distances(const SelectionReport& report) {
    std::vector<std::pair<std::string, std::uint64_t>> found;
    for (const SelectedTest& test : report.selected) {
      found.emplace_back(with_forward_slashes(test.file.substr(repo.path().size() + 1)), test.distance);
    }
    return found;
  }
  testing::GitRepo repo;
};

// core reaches test_a through a at 2 and test_b through a and b at 3, while b reaches test_b at 1.
// The smaller distance is kept, so test_b is direct at 1 and test_a transitive at 2.
TEST_F(SelectAffectedTestsTest, SmallestDistanceOverSeveralChangedModules) {
  SelectionReport report = select({"pkg/core.py", "pkg/b.py"});
  EXPECT_FALSE(report.full_suite);
  EXPECT_EQ(distances(report), (std::vector<std::pair<std::string, std::uint64_t>>{{"tests/test_a.py", 2},
                                                                                  {"tests/test_b.py", 1}}));
  EXPECT_EQ(report.selected[0].reason, SelectionReason::transitive_dependency);
  EXPECT_EQ(report.selected[1].reason, SelectionReason::direct_dependency);
  EXPECT_EQ(report.discovered_tests, 2u);
}

// README.md is not a graph source, so no test is selected, no runner is built and no fallback is
// set off.
TEST_F(SelectAffectedTestsTest, ChangesOutsideTheGraphSelectNothing) {
  SelectionReport report = select({"README.md"});
  EXPECT_FALSE(report.full_suite);
  EXPECT_TRUE(report.selected.empty());
  EXPECT_TRUE(report.runners.empty());
  EXPECT_TRUE(report.fallback_reasons.empty());
}

// pkg/gone.py is not on disk, so it cannot be parsed. The reasons come out in a fixed order, not
// in the order the files were given, and with full requested every test is full_requested at
// distance 0.
TEST_F(SelectAffectedTestsTest, FallbackReasonsComeInTheirFixedOrder) {
  repo.write("ravlet.toml", "unknown_key = 1\n");
  SelectionReport report = select({"pkg/lonely.py", "pkg/gone.py", "tests/test_a.py"}, /*full=*/true);
  EXPECT_TRUE(report.full_suite);
  EXPECT_EQ(report.fallback_reasons,
            (std::vector<std::string>{"a changed source file is unavailable for graph analysis",
                                      "full-suite execution was explicitly requested",
                                      "incomplete parsing could hide an affected test"}));
  ASSERT_EQ(report.selected.size(), 2u);
  EXPECT_EQ(report.selected[0].reason, SelectionReason::full_requested);
  EXPECT_EQ(report.selected[0].distance, 0u);

  // lonely.py reaches no test, so the whole suite runs as a safety fallback, with its reasons in
  // the same fixed order.
  SelectionReport lonely = select({"pkg/lonely.py"});
  EXPECT_EQ(lonely.fallback_reasons,
            (std::vector<std::string>{"incomplete parsing could hide an affected test",
                                      "changed source code has no provable test dependency"}));
  EXPECT_EQ(lonely.selected[0].reason, SelectionReason::safety_fallback);
}

// A changed test reaches itself at distance 0, and nothing imports it, so it is the only test
// chosen.
TEST_F(SelectAffectedTestsTest, ChangedTestItselfIsDistanceZero) {
  SelectionReport report = select({"tests/test_b.py"});
  EXPECT_EQ(distances(report), (std::vector<std::pair<std::string, std::uint64_t>>{{"tests/test_b.py", 0}}));
  EXPECT_EQ(report.selected[0].reason, SelectionReason::changed_test);
}

// The conftest's import_module(f"pkg.{name}") can reach any module in pkg, lonely.py among them.
// That puts the conftest at 1 and each test in its folder at 2, all as dynamic imports and with no
// fallback.
TEST_F(SelectAffectedTestsTest, AConftestThatAComputedImportReachesPassesItOnToItsTests) {
  repo.write("tests/conftest.py",
             "import importlib\n\n\ndef pytest_configure(config):\n"
             "    for name in config.getini(\"plugins\"):\n        importlib.import_module(f\"pkg.{name}\")\n");
  repo.write("tests/test_c.py", "def test_c(): pass\n");
  repo.commit_all("conftest");
  SelectionReport report = select({"pkg/lonely.py"});
  EXPECT_TRUE(report.fallback_reasons.empty());
  EXPECT_EQ(distances(report), (std::vector<std::pair<std::string, std::uint64_t>>{
                                   {"tests/test_a.py", 2}, {"tests/test_b.py", 2}, {"tests/test_c.py", 2}}));
  for (const SelectedTest& test : report.selected) EXPECT_EQ(test.reason, SelectionReason::dynamic_import);
}

// The tests below a data file's folders may open it by its path, so they run; but they prove no
// dependency: a file whose readers reach no test still runs the whole suite.
TEST_F(SelectAffectedTestsTest, TestsBelowRunButProveNothingWhereTheReadersReachNoTest) {
  // runs.csv shares lab/data with gen.py, which no test imports, and selecting for it falls back
  // to the whole suite. one.csv has no module beside it, and the test under samples is chosen at
  // distance 1 with no fallback.
  repo.write("lab/data/gen.py", "ROWS = 3\n");
  repo.write("lab/data/runs.csv", "1\n");
  repo.write("lab/unit/test_lab.py", "def test_lab(): pass\n");
  repo.write("samples/sets/one.csv", "1\n");
  repo.write("samples/tests/test_samples.py", "def test_samples(): pass\n");
  repo.commit_all("data");
  SelectionReport unread = select({"lab/data/runs.csv"});
  EXPECT_EQ(unread.fallback_reasons,
            (std::vector<std::string>{"changed data file has no provable test dependency"}));
  SelectionReport below = select({"samples/sets/one.csv"});
  EXPECT_TRUE(below.fallback_reasons.empty());
  EXPECT_EQ(distances(below),
            (std::vector<std::pair<std::string, std::uint64_t>>{{"samples/tests/test_samples.py", 1}}));
}

TEST_F(SelectAffectedTestsTest, NoTestsIsAnError) {
  // With the tests folder gone from disk no test is discovered, and that is an error rather than
  // an empty selection.
  std::filesystem::remove_all(repo / "tests");
  KestroveArgs args;
  args.changed_files = {"pkg/core.py"};
  Expected<SelectionReport> report = select_affected_tests(repo.path(), args, ScanEnvironment{});
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().chain(), "no pytest, Vitest, or Jest test files were discovered");
}

}  // namespace
}  // namespace ravlet
