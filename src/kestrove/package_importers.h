#pragma once
// Python runs a package's __init__.py, and each enclosing package's, before any module below it,
// however the import is spelled; the graph's edges name only the module that was asked for.

#include <vector>

#include "spine/graph/module_graph.h"
#include "spine/impact/change_impact.h"

namespace ravlet {

// The packages above a node (external ones included) that have an __init__.py to run, nearest
// first. A namespace package has no node of its own, so it runs nothing.
std::vector<NodeIndex> packages_above(const ModuleGraph& graph, NodeIndex node);

// Package -> what counts as importing it: every module below it, which a runner may load as part
// of the package, and every runtime importer of something below it.
ImplicitImporters package_importers(const ModuleGraph& graph);

}  // namespace ravlet
