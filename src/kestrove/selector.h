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
#include "kestrove/selection_plan.h"
#include "kestrove/selector_dynamic.h"
#include "spine/impact/change_impact.h"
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

// Breadth-first over importers from `start`, which lies `start_distance` hops from the change: its
// computed importers, then every importer of what they reach, so each test it meets is reached
// through a computed import (the start's other importers are the impact walk's). Keeps the
// smallest distance per test and ORs the dynamic mark. True when it met a test.
bool reverse_dependency_walk(NodeIndex start, std::uint64_t start_distance, const ImporterGraph& importers,
                             const TestModules& test_modules, ReachMap& reach);

// Extensions of files the graph could hold as modules.
bool is_graph_source_path(std::string_view path);

// Enters each test among the impact's files, `start_distance` hops further from the change than the
// impact counts; true when there was one.
bool collect_reachable_tests(const ImpactResult& impact, const TestIndex& tests, std::uint64_t start_distance,
                             ReachMap& reach);
std::optional<SelectedTest> to_selected_test(const std::string& path, const Reach& reach, const TestIndex& tests,
                                             bool full_suite, bool full_requested);
std::vector<SelectedTest> collect_selected_tests(const ReachMap& reach, const TestIndex& tests, bool full_suite,
                                                 bool full_requested);

}  // namespace ravlet
