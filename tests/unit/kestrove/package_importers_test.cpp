#include "kestrove/package_importers.h"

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
  const ModuleGraph graph = build_module_graph(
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

}  // namespace
}  // namespace ravlet
