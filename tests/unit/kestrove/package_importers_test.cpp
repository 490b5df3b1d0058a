#include "kestrove/package_importers.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "graph_support/python_tree.h"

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
  EXPECT_EQ(by_name(graph, package_importers(graph)),
            (std::map<std::string, std::set<std::string>>{
                {"pkg", {"gap_user", "missing_user", "pkg.space.item", "pkg.sub", "pkg.sub.deep", "user"}},
                {"pkg.sub", {"pkg.sub.deep", "user"}},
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
  const ModuleGraph graph = testing::module_graph(files, {}, tree.root_names(), is_conftest_path);
  std::vector<NodeIndex> tests;
  for (std::string_view name : {"tests/test_a.py", "tests/unit/test_b.py", "tests_more/test_c.py"}) {
    auto node = std::find_if(graph.nodes().begin(), graph.nodes().end(),
                             [&](const ModuleNode& module) { return module.path == tree.path(name); });
    ASSERT_NE(node, graph.nodes().end()) << name;
    tests.push_back(static_cast<NodeIndex>(node - graph.nodes().begin()));
  }
  // Path -> paths, since the conftest files share their name.
  std::map<std::string, std::set<std::string>> found;
  for (const auto& [conftest, nodes] : conftest_importers(graph, tests)) {
    for (NodeIndex node : nodes) found[graph.node(conftest).path].insert(graph.node(node).path);
  }
  EXPECT_EQ(found, (std::map<std::string, std::set<std::string>>{
                       {tree.path("conftest.py"),
                        {tree.path("tests/test_a.py"), tree.path("tests/unit/test_b.py"), tree.path("tests_more/test_c.py")}},
                       {tree.path("tests/conftest.py"), {tree.path("tests/test_a.py"), tree.path("tests/unit/test_b.py")}},
                   }));
}

}  // namespace
}  // namespace ravlet
