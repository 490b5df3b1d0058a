/*
 * Tests compute_impact over a chain of three Python modules: c imports b, b imports a, and a
 * imports numpy. With the third argument true, the search runs backward from the changed files to
 * the files that import them. Otherwise it runs forward to the files they import, and each file
 * carries its distance in import hops. Type-only imports count only when the fourth argument is
 * true, and numpy is never listed. Changed paths outside the graph are reported once as unmapped.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graph_support/python_tree.h"
#include "spine/graph/module_graph.h"
#include "spine/impact/change_impact.h"
#include "support/system.h"

namespace ravlet {
namespace {

using testing::PythonTree;

// c imports b, b imports a; each case shapes b's import of a differently.
class ImpactChain : public ::testing::Test {
 protected:
  // Writes the three files, with b's text varying per test, parses all three and builds the module
  // graph from them.
  ModuleGraph chain(const std::string& b_imports_a) {
    tree_.write("a.py", "import numpy\n");
    tree_.write("b.py", b_imports_a);
    tree_.write("c.py", "import b\n");
    return testing::module_graph(tree_.parse({"a.py", "b.py", "c.py"}), {}, tree_.root_names());
  }
  // Turns names and distances into ImpactedFile entries with full tree paths in the given order,
  // so expectations read as short tables.
  std::vector<ImpactedFile> at(std::vector<std::pair<const char*, std::uint32_t>> entries) const {
    std::vector<ImpactedFile> files;
    for (const auto& [name, distance] : entries) files.push_back(ImpactedFile{tree_.path(name), distance});
    return files;
  }

  PythonTree tree_;
};

TEST_F(ImpactChain, BackwardsReachesImportersWithTheirDistances) {
  const ModuleGraph graph = chain("import a\n");
  // Running backward from a puts b at one hop and c at two; d.py is not in the graph, so it has no
  // distance.
  const ImpactResult result = compute_impact(graph, {tree_.path("a.py")}, true, false);
  EXPECT_EQ(result.distances, at({{"a.py", 0}, {"b.py", 1}, {"c.py", 2}}));
  EXPECT_TRUE(result.unmapped.empty());
  EXPECT_EQ(result.distance_of(tree_.path("c.py")), 2u);
  EXPECT_EQ(result.distance_of(tree_.path("d.py")), std::nullopt);
}

TEST_F(ImpactChain, TypeOnlyImportsAreFollowedOnlyWhenAsked) {
  const ModuleGraph graph = chain("from typing import TYPE_CHECKING\nif TYPE_CHECKING:\n    import a\n");
  EXPECT_EQ(compute_impact(graph, {tree_.path("a.py")}, true, false).distances, at({{"a.py", 0}}));
  EXPECT_EQ(compute_impact(graph, {tree_.path("a.py")}, true, true).distances,
            at({{"a.py", 0}, {"b.py", 1}, {"c.py", 2}}));
}

TEST_F(ImpactChain, ScopedImportsAreFollowed) {
  const ModuleGraph graph = chain("def load():\n    import a\n");
  EXPECT_EQ(compute_impact(graph, {tree_.path("a.py")}, true, false).distances,
            at({{"a.py", 0}, {"b.py", 1}, {"c.py", 2}}));
}

// Forward from c, b is at 1 and a at 2, with numpy absent. Results are ordered by path, not by
// distance.
TEST_F(ImpactChain, ForwardsStopsAtExternalModules) {
  const ModuleGraph graph = chain("import a\n");
  EXPECT_EQ(compute_impact(graph, {tree_.path("c.py")}, false, true).distances,
            at({{"a.py", 2}, {"b.py", 1}, {"c.py", 0}}));
}

TEST_F(ImpactChain, SeedsAreDeduplicatedAndUnknownPathsListedOnce) {
  RAVLET_POSIX_ONLY("a Windows absolute path starts with its drive, which sorts after '.'");
  const ModuleGraph graph = chain("import a\n");
  // Duplicate paths collapse, notes.txt maps to no module, and "./b.py" does not match b's
  // absolute path, so both are listed as unmapped.
  const std::vector<std::string> changed = {tree_.path("notes.txt"), tree_.path("b.py"),      tree_.path("a.py"),
                                            tree_.path("b.py"),      tree_.path("notes.txt"), "./b.py"};
  const ImpactResult result = compute_impact(graph, changed, true, false);
  // Every seed starts at 0, so b stays at 0 although a reaches it in one hop.
  EXPECT_EQ(result.distances, at({{"a.py", 0}, {"b.py", 0}, {"c.py", 1}}));
  // Path order: the absolute path's empty first component sorts before ".".
  EXPECT_EQ(result.unmapped, (std::vector<std::string>{tree_.path("notes.txt"), "./b.py"}));

  // No changed files give empty distances and no unmapped paths.
  const ImpactResult none = compute_impact(graph, {}, true, true);
  EXPECT_TRUE(none.distances.empty());
  EXPECT_TRUE(none.unmapped.empty());
}

}  // namespace
}  // namespace ravlet
