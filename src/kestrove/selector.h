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

// Breadth-first over importers from `start`, which lies `start_distance` hops from the change;
// keeps the smallest distance per test and ORs the dynamic mark.
void reverse_dependency_walk(NodeIndex start, std::uint64_t start_distance, const ReverseDependencyMap& reverse,
                             const TestModules& test_modules, ReachMap& reach);

// Extensions of files the graph could hold as modules.
bool is_graph_source_path(std::string_view path);

void collect_reachable_tests(const ImpactResult& impact, const TestIndex& tests, ReachMap& reach);
std::optional<SelectedTest> to_selected_test(const std::string& path, const Reach& reach, const TestIndex& tests,
                                             bool full_suite, bool full_requested);
std::vector<SelectedTest> collect_selected_tests(const ReachMap& reach, const TestIndex& tests, bool full_suite,
                                                 bool full_requested);

}  // namespace ravlet
