#pragma once
// Which discovered tests a change can reach, or the whole suite with the reasons why the
// selection cannot be sure.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrove/discovery.h"
#include "kestrove/kestrove_args.h"
#include "kestrove/package_importers.h"
#include "kestrove/selection_plan.h"
#include "kestrove/selector_dynamic.h"
#include "util/error.h"
#include "util/path_order.h"

namespace ravlet {

struct ScanEnvironment;

// Never runs anything.
Expected<SelectionReport> select_affected_tests(const std::string& root, const KestroveArgs& args,
                                               const ScanEnvironment& environment);

struct Reach {
  std::uint64_t distance = 0;
  bool dynamic = false;
  friend bool operator==(const Reach&, const Reach&) = default;
};

using ReachMap = std::map<std::string, Reach, PathOrder>;
using TestIndex = std::map<std::string, DiscoveredTest, PathOrder>;
using TestModules = std::unordered_map<NodeIndex, std::string>;

// What the selection counts as importing a module: the graph's runtime imports, the importers no
// import names (a package's modules, a conftest's tests), and the computed imports.
struct ImporterGraph {
  const ModuleGraph& graph;
  const ImplicitImporters& implicit;
  const ReverseDependencyMap& computed;
};

// Breadth-first over importers of every kind from `starts`, each `start_distance` hops from the
// change. Each test it meets enters `reach` with its smallest distance, marked dynamic when some
// way to it crosses a computed import, however short the plain way; an entry already there keeps
// a smaller distance and takes the mark.
void reverse_dependency_walk(const std::vector<NodeIndex>& starts, std::uint64_t start_distance,
                             const ImporterGraph& importers, const TestModules& test_modules, ReachMap& reach);

// The nodes from which that walk meets a test, by node.
std::vector<bool> nodes_reaching_tests(const ImporterGraph& importers, const TestModules& test_modules);

// Extensions of files the graph could hold as modules.
bool is_graph_source_path(std::string_view path);

std::optional<SelectedTest> to_selected_test(const std::string& path, const Reach& reach, const TestIndex& tests,
                                             bool full_suite, bool full_requested);
std::vector<SelectedTest> collect_selected_tests(const ReachMap& reach, const TestIndex& tests, bool full_suite,
                                                 bool full_requested);

}  // namespace ravlet
