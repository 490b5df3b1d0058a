#include "kestrove/package_importers.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "graph_support/python_tree.h"
#include "util/path_components.h"

namespace ravlet {
namespace {

using testing::PythonTree;

// Package name -> the names of what counts as importing it.
std::map<std::string, std::set<std::string>> by_name(const ModuleGraph& graph, const ImplicitImporters& importers) {
  std::map<std::string, std::set<std::string>> named;
  for (const auto& [package, nodes] : importers) {
    for (NodeIndex node : nodes) named[graph.node(package).name].insert(graph.node(node).name);
  }
  return named;
}

TEST(PackageImporters, WhatIsBelowAPackageImportsItAndEachPackageAbove) {
  PythonTree tree;
  const ModuleGraph graph = testing::module_graph(
      tree.parse_sources({
          {"pkg/__init__.py", ""},
          {"pkg/sub/__init__.py", ""},
          {"pkg/sub/deep.py", ""},
          // A folder without __init__.py between the package and the module.
          {"pkg/space/item.py", ""},
          {"ns/thing.py", ""},
          {"user.py", "import pkg.sub.deep\n"},
          {"gap_user.py", "from pkg.space import item\n"},
          // Python still runs pkg/__init__.py before it fails to find the module.
          {"missing_user.py", "import pkg.missing\n"},
          {"typed_user.py", "from typing import TYPE_CHECKING\nif TYPE_CHECKING:\n    import pkg.sub.deep\n"},
          {"ns_user.py", "import ns.thing\n"},
      }),
      {}, tree.root_names());
  PackagesAbove above(graph);
  EXPECT_EQ(by_name(graph, package_importers(graph, above)),
            (std::map<std::string, std::set<std::string>>{
                {"pkg", {"gap_user", "missing_user", "pkg.space.item", "pkg.sub", "pkg.sub.deep", "user"}},
                {"pkg.sub", {"pkg.sub.deep", "user"}},
            }));
}

// A top folder that is itself a package and keeps its pyproject.toml: its modules are named from
// above it, and what imports them from the top folder (pkg.a) still runs both packages' init files.
// A second folder without __init__.py that holds a package of the same name runs its own.
TEST(PackageImporters, EachFileRunsThePackagesOfItsOwnFolders) {
  PythonTree tree(false);
  // The stop folder keeps what lies above the temp folder out of the search for projects.
  tree.write("node_modules/proj/pyproject.toml", "");
  const std::vector<SourceFile> files = tree.parse_sources({
      {"node_modules/proj/__init__.py", ""},
      {"node_modules/proj/main.py", "from pkg.a import used\n"},
      {"node_modules/proj/pkg/__init__.py", ""},
      {"node_modules/proj/pkg/a.py", ""},
      {"node_modules/proj/tools/one/plug/__init__.py", ""},
      {"node_modules/proj/tools/one/plug/x.py", ""},
      {"node_modules/proj/tools/two/plug/__init__.py", ""},
      {"node_modules/proj/tools/two/plug/x.py", ""},
      {"node_modules/proj/tools/two/plug/y.py", ""},
  });
  const std::string top = tree.path("node_modules/proj");
  const ModuleGraph graph = testing::module_graph(files, {}, ScanRootNames{top, top});
  PackagesAbove above(graph);
  std::map<std::string, std::vector<std::string>> packages;
  for (NodeIndex node = 0; node < graph.node_count(); ++node) {
    if (graph.node(node).external || last_path_piece(graph.node(node).path) == "__init__.py") continue;
    for (NodeIndex package : above.of(node)) packages[graph.node(node).name].push_back(graph.node(package).name);
  }
  EXPECT_EQ(packages, (std::map<std::string, std::vector<std::string>>{
                          {"proj.main", {"proj"}},
                          {"proj.pkg.a", {"proj.pkg", "proj"}},
                          {"tools.one.plug.x", {"tools.one.plug"}},
                          {"tools.two.plug.x", {"tools.two.plug"}},
                          {"tools.two.plug.y", {"tools.two.plug"}},
                      }));
}

TEST(ConftestImporters, EveryPytestTestInTheFolderOrBelowImportsIt) {
  PythonTree tree;
  const std::vector<SourceFile> files = tree.parse_sources({
      {"conftest.py", ""},
      {"tests/conftest.py", ""},
      {"tests/test_a.py", ""},
      {"tests/unit/test_b.py", ""},
      {"tests/unit/helper.py", ""},
      {"tests_more/test_c.py", ""},
      {"other/conftest.py", ""},
  });
  const ModuleGraph graph = testing::module_graph(files, {}, tree.root_names());
  std::vector<NodeIndex> tests;
  for (std::string_view name : {"tests/test_a.py", "tests/unit/test_b.py", "tests_more/test_c.py"}) {
    auto node = std::find_if(graph.nodes().begin(), graph.nodes().end(),
                             [&](const ModuleNode& module) { return module.path == tree.path(name); });
    ASSERT_NE(node, graph.nodes().end()) << name;
    tests.push_back(static_cast<NodeIndex>(node - graph.nodes().begin()));
  }
  // Path -> paths, since the conftest files share their name.
  std::map<std::string, std::set<std::string>> found;
  FolderTree folders;
  for (const auto& [conftest, nodes] : conftest_importers(graph, tests, folders)) {
    for (NodeIndex node : nodes) found[graph.node(conftest).path].insert(graph.node(node).path);
  }
  EXPECT_EQ(found, (std::map<std::string, std::set<std::string>>{
                       {tree.path("conftest.py"),
                        {tree.path("tests/test_a.py"), tree.path("tests/unit/test_b.py"), tree.path("tests_more/test_c.py")}},
                       {tree.path("tests/conftest.py"), {tree.path("tests/test_a.py"), tree.path("tests/unit/test_b.py")}},
                   }));
}

// Folders nested deep, each with an __init__.py, a conftest.py and a test: the packages above a
// module and the conftest files above a test are many, but each package name is looked up once
// and each folder's name once per path that holds it, not again at every level below. (Deep
// enough to tell, shallow enough for Windows paths.)
TEST(NestedFolders, CostWhatTheirPathsHoldNotTheirDepthOnceMore) {
  constexpr std::size_t kDepth = 60;
  PythonTree tree;
  PythonTree::Sources sources;
  std::string folder = "t";
  std::size_t components = 0;
  for (std::size_t level = 0; level < kDepth; ++level) {
    sources.emplace_back(folder + "/__init__.py", "");
    sources.emplace_back(folder + "/conftest.py", "");
    sources.emplace_back(fmt::format("{}/test_{}.py", folder, level), "");
    components += path_component_count(tree.path(folder));
    folder += "/d";
  }
  const ModuleGraph graph = testing::module_graph(tree.parse_sources(sources), {}, tree.root_names());
  std::vector<NodeIndex> tests;
  for (NodeIndex node = 0; node < graph.node_count(); ++node) {
    if (last_path_piece(graph.node(node).path).starts_with("test_")) tests.push_back(node);
  }
  ASSERT_EQ(tests.size(), kDepth);

  FolderTree folders;
  const ImplicitImporters users = conftest_importers(graph, tests, folders);
  std::size_t pairs = 0;
  for (const auto& [conftest, below] : users) pairs += below.size();
  EXPECT_EQ(pairs, kDepth * (kDepth + 1) / 2);
  // Each conftest's folder is added once, and each test asks for the folders above it once.
  EXPECT_LE(folders.steps(), 2 * components) << folders.steps();

  PackagesAbove above(graph);
  const std::size_t root_depth = path_component_count(tree.root());
  for (NodeIndex test : tests) {
    const std::string& path = graph.node(test).path;
    EXPECT_EQ(above.of(test).size(), path_component_count(path) - root_depth - 1) << path;
  }
  EXPECT_LE(above.lookups(), kDepth) << above.lookups();
}

}  // namespace
}  // namespace ravlet
