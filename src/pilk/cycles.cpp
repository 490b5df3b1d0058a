/*
 * Finds import cycles in a module graph as strongly connected components of two or more modules. A
 * first pass over runtime imports only reports each kept component as a warning. A second pass
 * that also counts type-only imports reports, as info with a hint, only those components whose
 * member set matches no runtime cycle and that hold a type-only import between two members. Each
 * pass fills its own ComponentTable so that checking whether an import stays inside a cycle is one
 * array lookup. Components whose every member matches the exclude globs are dropped in both
 * passes.
 */
#include "pilk/cycles.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

#include "pilk/strong_components.h"
#include "profiles/source_facts.h"
#include "util/glob.h"

namespace ravlet {
namespace {

constexpr std::string_view kTypeOnlyHint = "type-only cycle: may indicate type coupling and dependent abstractions";

// Marks a node that belongs to no kept component.
constexpr std::uint32_t kNoComponent = std::numeric_limits<std::uint32_t>::max();

using Members = std::span<const NodeIndex>;

// Component number per node, for the components kept in one pass.
class ComponentTable {
 public:
  explicit ComponentTable(std::size_t node_count) : component_(node_count, kNoComponent) {}
  void assign(Members members, std::uint32_t component) {
    for (NodeIndex node : members) component_[node] = component;
  }
  // Requiring an assigned number keeps two nodes outside every kept component, both holding
  // kNoComponent, from counting as the same component.
  bool same(NodeIndex node, NodeIndex other) const {
    return component_[node] != kNoComponent && component_[node] == component_[other];
  }

 private:
  std::vector<std::uint32_t> component_;
};

// A component is dropped only when all its members are excluded; one member outside the globs
// keeps the whole cycle.
std::vector<Members> keep_cycle_components(const StrongComponents& components, const ModuleGraph& graph,
                                           const RootedGlobs& exclude) {
  std::vector<Members> kept;
  for (std::size_t index = 0; index < components.size(); ++index) {
    Members members = components[index];
    // One member is no cycle, even when the module imports itself.
    if (members.size() < 2) continue;
    const bool all_excluded = std::all_of(members.begin(), members.end(),
                                          [&](NodeIndex node) { return exclude.is_match(graph.node(node).path); });
    if (!all_excluded) kept.push_back(members);
  }
  return kept;
}

// Names are sorted before joining, so the same member set gives the same key in either pass: {b,
// a} and {a, b} both give "a|b".
std::string cycle_key(const ModuleGraph& graph, Members members) {
  std::vector<std::string_view> names;
  names.reserve(members.size());
  for (NodeIndex node : members) names.push_back(graph.node(node).name);
  std::sort(names.begin(), names.end());
  std::string key;
  for (std::size_t index = 0; index < names.size(); ++index) {
    if (index > 0) key += '|';
    key += names[index];
  }
  return key;
}

// The member's newest qualifying import of another member (or of itself) stands for its link.
std::optional<CycleEdge> cycle_edge_from(const ModuleGraph& graph, NodeIndex member, const ComponentTable& table,
                                         bool type_only_allowed) {
  // Takes the first qualifying edge in outgoing order. A member with none adds no edge to its
  // finding.
  for (EdgeIndex edge_index : graph.outgoing(member)) {
    const ImportEdge& edge = graph.edge(edge_index);
    if (!runs_on_import(edge.record)) continue;
    if (edge.record.type_only && !type_only_allowed) continue;
    if (!table.same(member, edge.target)) continue;
    const ModuleNode& from = graph.node(member);
    return CycleEdge{from.name, graph.node(edge.target).name, from.path, edge.record.line};
  }
  return std::nullopt;
}

// One finding per component, in component order.
void build_cycle_findings(const ModuleGraph& graph, const std::vector<Members>& components,
                          const ComponentTable& table, ActionLevel action, const std::optional<std::string>& hint,
                          bool type_only_allowed, std::vector<CycleFinding>& findings) {
  // Each member adds its name and at most one edge, so a finding has as many modules as members
  // and no more edges than that.
  for (Members members : components) {
    CycleFinding finding;
    finding.action = action;
    finding.hint = hint;
    finding.modules.reserve(members.size());
    for (NodeIndex node : members) {
      finding.modules.push_back(graph.node(node).name);
      if (auto edge = cycle_edge_from(graph, node, table, type_only_allowed)) finding.edges.push_back(std::move(*edge));
    }
    findings.push_back(std::move(finding));
  }
}

// Unlike cycle_edge_from, this also skips records marked language_ignored, so such imports alone
// do not make a cycle type-only.
bool component_has_type_only_edge(const ModuleGraph& graph, Members members, const ComponentTable& table) {
  for (NodeIndex node : members) {
    for (EdgeIndex edge_index : graph.outgoing(node)) {
      const ImportRecord& record = graph.edge(edge_index).record;
      if (record.type_only && runs_on_import(record) && !record.language_ignored &&
          table.same(node, graph.edge(edge_index).target)) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

std::vector<CycleFinding> detect_import_cycles(const ModuleGraph& graph, const RootedGlobs& exclude) {
  std::vector<CycleFinding> findings;

  const StrongComponents runtime_components = find_strong_components(graph, false);
  const std::vector<Members> runtime_cycles = keep_cycle_components(runtime_components, graph, exclude);
  ComponentTable runtime_table(graph.node_count());
  // The component's index in the kept list serves as its number in the table.
  for (std::size_t index = 0; index < runtime_cycles.size(); ++index) {
    runtime_table.assign(runtime_cycles[index], static_cast<std::uint32_t>(index));
  }
  build_cycle_findings(graph, runtime_cycles, runtime_table, ActionLevel::warning, std::nullopt, false, findings);
  TextSet runtime_keys;
  for (Members members : runtime_cycles) runtime_keys.insert(cycle_key(graph, members));

  const StrongComponents typed_components = find_strong_components(graph, true);
  const std::vector<Members> typed_cycles = keep_cycle_components(typed_components, graph, exclude);
  ComponentTable typed_table(graph.node_count());
  for (std::size_t index = 0; index < typed_cycles.size(); ++index) {
    typed_table.assign(typed_cycles[index], static_cast<std::uint32_t>(index));
  }
  std::vector<Members> type_only_cycles;
  for (Members members : typed_cycles) {
    // A member set that the runtime pass already reported is not reported a second time as
    // type-only.
    if (runtime_keys.contains(cycle_key(graph, members))) continue;
    if (!component_has_type_only_edge(graph, members, typed_table)) continue;
    type_only_cycles.push_back(members);
  }
  // Appended after the runtime findings, so warnings come before info findings in the result.
  build_cycle_findings(graph, type_only_cycles, typed_table, ActionLevel::info, std::string(kTypeOnlyHint), true,
                       findings);
  return findings;
}

}  // namespace ravlet
