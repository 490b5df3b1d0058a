#pragma once
// Modules that run before a test although no import of the test names them: Python runs a
// package's __init__.py, and each enclosing package's, before any module below it, however the
// import is spelled (the graph's edges name only the module that was asked for); and pytest loads
// every conftest.py of a test's folder and the folders above it before the test.

#include <string_view>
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

bool is_conftest_path(std::string_view path);

// conftest.py -> the modules of `pytest_tests` in its folder or below it.
ImplicitImporters conftest_importers(const ModuleGraph& graph, const std::vector<NodeIndex>& pytest_tests);

}  // namespace ravlet
