/*
 * Finds modules imported by too many distinct modules (shotgun surgery hazard) and modules with
 * both high fan-in and high fan-out (god module). Each node is examined on its own in parallel and
 * writes only its own slot. Results are gathered in node order, so the output does not depend on
 * scheduling. A node yields at most one finding, and the shotgun check takes precedence over the
 * god-module check.
 */
#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include "pilk/smells/detectors.h"
#include "profiles/registry.h"
#include "spine/graph/module_graph.h"

namespace ravlet {
namespace {

// Used as a percentage of the internal modules that can raise the configured shotgun threshold.
constexpr std::uint64_t kBlastPercent = 15;
constexpr std::uint64_t kMinimumGodFan = 4;

struct GraphContext {
  const ModuleGraph& graph;
  const ResolvedSmells& settings;
  std::uint64_t internal_modules = 0;
};

// Counts distinct importing module names, leaving out the module itself and edges marked
// language_ignored. Several imports from one module count once.
std::uint64_t count_importers(const ModuleGraph& graph, NodeIndex index, std::string_view name) {
  std::vector<std::string_view> importers;
  for (EdgeIndex edge : graph.incoming(index)) {
    const ImportEdge& import = graph.edge(edge);
    if (import.record.language_ignored) continue;
    std::string_view source = graph.node(import.source).name;
    if (source != name) importers.push_back(source);
  }
  std::sort(importers.begin(), importers.end());
  return static_cast<std::uint64_t>(std::unique(importers.begin(), importers.end()) - importers.begin());
}

// Counts distinct target nodes over edges not marked language_ignored.
std::uint64_t count_imported(const ModuleGraph& graph, NodeIndex index) {
  std::vector<NodeIndex> targets;
  for (EdgeIndex edge : graph.outgoing(index)) {
    const ImportEdge& import = graph.edge(edge);
    if (!import.record.language_ignored) targets.push_back(import.target);
  }
  std::sort(targets.begin(), targets.end());
  return static_cast<std::uint64_t>(std::unique(targets.begin(), targets.end()) - targets.begin());
}

std::optional<SmellFinding> detect_god_module(const ModuleNode& node, std::uint64_t fan_in, std::uint64_t fan_out,
                                              const Smells& smells) {
  if (smells.is_disabled(SmellKind::god_module)) return std::nullopt;
  std::uint64_t fan = fan_in + fan_out;
  // Both directions must reach 4 and their sum must reach the configured fan. Fan-in 10 with
  // fan-out 2 never qualifies, whatever the sum.
  if (fan_in < kMinimumGodFan || fan_out < kMinimumGodFan || fan < smells.god_module_fan) return std::nullopt;
  return SmellFinding::make(SmellKind::god_module,
                            fmt::format("fan-in {} + fan-out {} = {} (threshold {})", fan_in, fan_out, fan,
                                        smells.god_module_fan),
                            node.path, 0, node.name, ActionLevel::warning, static_cast<std::uint32_t>(fan),
                            static_cast<std::uint32_t>(smells.god_module_fan));
}

std::optional<SmellFinding> detect_module_graph_smells(const GraphContext& context, NodeIndex index) {
  const ModuleNode& node = context.graph.node(index);
  // External modules and package init files are never reported.
  if (node.external) return std::nullopt;
  const CompiledProfile& profile = profile_for(node.language);
  if (profile.module_semantics.is_package_init(node.path)) return std::nullopt;
  const Smells& smells = context.settings.for_language(node.language);
  std::uint64_t fan_in = count_importers(context.graph, index, node.name);
  std::uint64_t fan_out = count_imported(context.graph, index);
  if (!smells.is_disabled(SmellKind::shotgun_surgery_hazard)) {
    // With 200 internal modules, 200 * 15 / 100 = 30, so a configured threshold of 20 becomes 30.
    // The division floors.
    std::uint64_t threshold = std::max(smells.shotgun_blast_threshold, context.internal_modules * kBlastPercent / 100);
    if (fan_in >= threshold) {
      // Twice the threshold, written without doubling so a huge limit cannot wrap.
      bool severe = fan_in - threshold >= threshold;
      return SmellFinding::make(
          SmellKind::shotgun_surgery_hazard,
          fmt::format("depended on by {} distinct modules — a change here scatters edits widely", fan_in), node.path,
          0, node.name, severe ? ActionLevel::must_fix : ActionLevel::warning, static_cast<std::uint32_t>(fan_in),
          static_cast<std::uint32_t>(threshold));
    }
  }
  // Reached only when the shotgun check is disabled or not met.
  return detect_god_module(node, fan_in, fan_out, smells);
}

}  // namespace

std::vector<SmellFinding> collect_module_graph_smells(const ModuleGraph& graph, const ResolvedSmells& settings) {
  GraphContext context{.graph = graph, .settings = settings};
  // Internal modules are counted before the parallel loop, and `context` is only read afterwards,
  // so the tasks share it without locking.
  for (const ModuleNode& node : graph.nodes()) context.internal_modules += node.external ? 0 : 1;
  // One slot per node: each task writes only its own index, so no synchronisation is needed.
  std::vector<std::optional<SmellFinding>> per_node(graph.node_count());
  tbb::parallel_for(std::size_t{0}, graph.node_count(), [&](std::size_t index) {
    per_node[index] = detect_module_graph_smells(context, static_cast<NodeIndex>(index));
  });
  std::vector<SmellFinding> findings;
  for (std::optional<SmellFinding>& finding : per_node) {
    if (finding) findings.push_back(std::move(*finding));
  }
  return findings;
}

}  // namespace ravlet
