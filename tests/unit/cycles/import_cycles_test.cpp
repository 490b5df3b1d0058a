/*
 * Checks detect_import_cycles on small Python projects written into the fixture's PythonTree. The
 * checks show that a cycle formed by runtime imports is a warning, and a cycle that only closes
 * through a TYPE_CHECKING import is info with a fixed hint. They also show that a cycle's modules
 * are listed with the search root last, that each edge carries the file and line of one qualifying
 * import, and that exclusion applies only when every member matches.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graph_support/python_tree.h"
#include "pilk/cycles.h"
#include "spine/graph/module_graph.h"
#include "support/globs.h"

namespace ravlet {
namespace {

using testing::PythonTree;

// Compared exactly against the hint of each type-only finding.
constexpr const char* kTypeOnlyHint = "type-only cycle: may indicate type coupling and dependent abstractions";

class ImportCycles : public ::testing::Test {
 protected:
  std::vector<CycleFinding> scan(const PythonTree::Sources& modules, const std::vector<std::string>& exclude = {}) {
    return detect_import_cycles(testing::module_graph(tree_.parse_sources(modules), {}, tree_.root_names()), testing::configured_globs(exclude, tree_.root()));
  }
  CycleEdge edge(const char* from, const char* to, const char* file, std::uint64_t line) const {
    // The file is resolved through tree_, so it compares equal to the path the finding records for
    // the same file.
    return CycleEdge{from, to, tree_.path(file), line};
  }
  static std::string type_checking_import(const std::string& module) {
    return "from typing import TYPE_CHECKING\nif TYPE_CHECKING:\n    import " + module + "\n";
  }

  PythonTree tree_;
};

TEST_F(ImportCycles, RuntimeCycleListsTheRootLast) {
  const auto findings = scan({{"a.py", "import os\nimport b\n"}, {"b.py", "import a\n"}});
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].action, ActionLevel::warning);
  EXPECT_EQ(findings[0].modules, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(findings[0].hint, std::nullopt);
  EXPECT_EQ(findings[0].edges, (std::vector<CycleEdge>{edge("b", "a", "b.py", 1), edge("a", "b", "a.py", 2)}));
}

TEST_F(ImportCycles, CycleClosedOnlyByATypeOnlyImport) {
  const auto findings = scan({{"a.py", "import b\n"}, {"b.py", type_checking_import("a")}});
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].action, ActionLevel::info);
  EXPECT_EQ(findings[0].modules, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(findings[0].hint, kTypeOnlyHint);
  EXPECT_EQ(findings[0].edges, (std::vector<CycleEdge>{edge("b", "a", "b.py", 3), edge("a", "b", "a.py", 1)}));
}

TEST_F(ImportCycles, LoopsThatAreNoCycles) {
  struct Case {
    const char* what;
    PythonTree::Sources modules;
  };
  const Case cases[] = {
      {"closed inside a function body", {{"a.py", "import b\n"}, {"b.py", "def f():\n    import a\n"}}},
      {"closed inside a function under TYPE_CHECKING",
       {{"a.py", "import b\n"},
        {"b.py",
         "from typing import TYPE_CHECKING\n"
         "if TYPE_CHECKING:\n"
         "    def f():\n"
         "        import a\n"}}},
      {"modules importing themselves",
       {{"a.py", "import a\n"}, {"pkg/__init__.py", "from . import helper\n\ndef helper(): pass\n"}}},
  };
  for (const Case& c : cases) {
    // Each case gets its own tree so modules from one case cannot close a loop with another; the
    // empty RootedGlobs excludes nothing.
    PythonTree fresh;
    EXPECT_TRUE(detect_import_cycles(testing::module_graph(fresh.parse_sources(c.modules), {}, fresh.root_names()), RootedGlobs()).empty()) << c.what;
  }
}

TEST_F(ImportCycles, ExcludedOnlyWhenEveryMemberMatches) {
  const PythonTree::Sources legacy = {{"legacy/a.py", "from legacy import b\n"},
                                      {"legacy/b.py", "from legacy import a\n"}};
  EXPECT_TRUE(scan(legacy, {"**/legacy/*.py"}).empty());

  // app.py matches no pattern, so the cycle is still reported even though legacy.a matches.
  const auto mixed = scan({{"legacy/a.py", "import app\n"}, {"app.py", "from legacy import a\n"}}, {"**/legacy/*.py"});
  ASSERT_EQ(mixed.size(), 1u);
  EXPECT_EQ(mixed[0].modules, (std::vector<std::string>{"app", "legacy.a"}));
}

TEST_F(ImportCycles, TypeOnlyImportWideningARuntimeCycle) {
  const auto findings = scan({
      {"a.py", "import b\n"},
      {"b.py", "import a\n" + type_checking_import("c")},
      {"c.py", "import a\n"},
  });
  // The runtime cycle a and b comes first; the wider loop a to b to c exists only through b's
  // type-only import, so it forms a second finding.
  ASSERT_EQ(findings.size(), 2u);
  EXPECT_EQ(findings[0].action, ActionLevel::warning);
  EXPECT_EQ(findings[0].modules, (std::vector<std::string>{"b", "a"}));
  // The runtime pass never shows b's type-only import, however new it is.
  EXPECT_EQ(findings[0].edges, (std::vector<CycleEdge>{edge("b", "a", "b.py", 1), edge("a", "b", "a.py", 1)}));

  // b's newest edge (to c) is searched first, so c's visit ends first.
  EXPECT_EQ(findings[1].action, ActionLevel::info);
  EXPECT_EQ(findings[1].hint, kTypeOnlyHint);
  EXPECT_EQ(findings[1].modules, (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(findings[1].edges,
            (std::vector<CycleEdge>{edge("c", "a", "c.py", 1), edge("b", "c", "b.py", 4), edge("a", "b", "a.py", 1)}));
}

TEST_F(ImportCycles, EachMemberShowsItsLastQualifyingImport) {
  const auto findings = scan({
      {"a.py", "import b\nimport os\nfrom b import thing\ndef f():\n    import b\n"},
      {"b.py", "import a\n"},
  });
  ASSERT_EQ(findings.size(), 1u);
  // The later top-level import (line 3) stands for a; the function-scoped one is never shown.
  EXPECT_EQ(findings[0].edges, (std::vector<CycleEdge>{edge("b", "a", "b.py", 1), edge("a", "b", "a.py", 3)}));
}

}  // namespace
}  // namespace ravlet
