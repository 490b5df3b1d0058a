#pragma once
// Modules that run before a test although no import of the test names them: Python runs a
// package's __init__.py, and each enclosing package's, before any module below it, however the
// import is spelled (the graph's edges name only the module that was asked for); and pytest loads
// every conftest.py of a test's folder and the folders above it before the test.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kestrove/folder_tree.h"
#include "spine/graph/module_graph.h"

namespace ravlet {

// Node -> nodes that count as its importers although no import edge says so.
using ImplicitImporters = std::unordered_map<NodeIndex, std::vector<NodeIndex>>;

// The packages above the nodes of a graph (external ones included) that have an __init__.py to
// run. Each package name is looked up once, however many modules lie below it, so packages nested
// a thousand deep cost their depth once rather than again at each module.
class PackagesAbove {
 public:
  explicit PackagesAbove(const ModuleGraph& graph) : graph_(graph) {}
  // Nearest first. A namespace package has no node of its own, so it runs nothing.
  const std::vector<NodeIndex>& of(NodeIndex node);
  // The package names looked up so far: the work done.
  std::uint64_t lookups() const { return lookups_; }

 private:
  const std::vector<NodeIndex>& of_file(const ModuleSemantics& semantics, const ModuleGraph::FullName& full_name);
  // By a module's name or, with `full`, by a file's full name.
  const std::vector<NodeIndex>& of_name(const ModuleSemantics& semantics, bool full, std::string name);

  const ModuleGraph& graph_;
  // Per language: a package name -> the packages of that name and above it that run.
  std::unordered_map<const ModuleSemantics*, TextMap<std::vector<NodeIndex>>> by_name_;
  std::unordered_map<const ModuleSemantics*, TextMap<std::vector<NodeIndex>>> by_full_name_;
  std::deque<std::vector<NodeIndex>> cut_chains_;  // chains cut at a file's root; never move
  std::unordered_map<NodeIndex, const std::vector<NodeIndex>*> by_node_;
  std::uint64_t lookups_ = 0;
};

// Package -> what counts as importing it: every module below it, which a runner may load as part
// of the package, and every runtime importer of something below it. `packages_above` is of
// `graph`, and may serve the selection's other questions about it.
ImplicitImporters package_importers(const ModuleGraph& graph, PackagesAbove& packages_above);

// conftest.py -> the modules of `pytest_tests` in its folder or below it. The folders of the
// conftest files go into `folders`, which keeps views of the graph's paths.
ImplicitImporters conftest_importers(const ModuleGraph& graph, const std::vector<NodeIndex>& pytest_tests,
                                     FolderTree& folders);

}  // namespace ravlet
