/*
 * Walks a module graph breadth-first from the changed files, giving each reached internal module
 * its hop count from the nearest changed one. Changed paths are matched to nodes through
 * module_index_by_path, and those with no node go to the unmapped list. Both lists come back
 * sorted by PathOrder, which distance_of relies on for its binary search.
 */
#include "spine/impact/change_impact.h"

#include <algorithm>
#include <limits>

#include "util/path_order.h"

namespace ravlet {
namespace {

constexpr std::uint32_t kUnvisited = std::numeric_limits<std::uint32_t>::max();

bool by_path(const ImpactedFile& left, const ImpactedFile& right) { return PathOrder{}(left.path, right.path); }

}  // namespace

std::optional<std::uint32_t> ImpactResult::distance_of(std::string_view path) const {
  // The search needs distances sorted by this same PathOrder, as walk_impact leaves them; a hit
  // with a different path means the path was never reached.
  auto found =
      std::lower_bound(distances.begin(), distances.end(), path,
                       [](const ImpactedFile& entry, std::string_view key) { return PathOrder{}(entry.path, key); });
  if (found == distances.end() || found->path != path) return std::nullopt;
  return found->distance;
}

TextMap<NodeIndex> module_index_by_path(const ModuleGraph& graph) {
  TextMap<NodeIndex> index;
  index.reserve(graph.node_count());
  for (NodeIndex node = 0; node < graph.node_count(); ++node) {
    const ModuleNode& module = graph.node(node);
    // External nodes are left out, so a changed path naming one counts as unmapped.
    if (!module.external) index.emplace(module.path, node);
  }
  return index;
}

namespace {

ImpactResult walk_impact(const ModuleGraph& graph, const std::vector<std::string>& changed_paths, bool reverse,
                         bool include_type_only) {
  ImpactResult result;
  const TextMap<NodeIndex> index = module_index_by_path(graph);
  std::vector<std::uint32_t> distance(graph.node_count(), kUnvisited);
  std::vector<NodeIndex> queue;

  for (const std::string& path : changed_paths) {
    auto found = index.find(path);
    if (found == index.end()) {
      result.unmapped.push_back(path);
      continue;
    }
    // A path listed twice seeds its node only once, so its record appears once in distances.
    if (distance[found->second] != kUnvisited) continue;
    distance[found->second] = 0;
    queue.push_back(found->second);
  }

  // Breadth-first from all changed modules at once, so each distance is the shortest one.
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const NodeIndex node = queue[head];
    const std::uint32_t next_distance = distance[node] + 1;
    // A node's distance is fixed when it is queued, so recording it here on dequeue gives its
    // final value.
    result.distances.push_back(ImpactedFile{graph.node(node).path, distance[node]});
    auto visit = [&](NodeIndex neighbour) {
      // External modules are never entered, so the walk does not pass through them to modules
      // beyond.
      if (graph.node(neighbour).external || distance[neighbour] != kUnvisited) return;
      distance[neighbour] = next_distance;
      queue.push_back(neighbour);
    };
    for (EdgeIndex edge_index : reverse ? graph.incoming(node) : graph.outgoing(node)) {
      const ImportEdge& edge = graph.edge(edge_index);
      if (!include_type_only && edge.record.type_only) continue;
      visit(reverse ? edge.source : edge.target);
    }
  }

  std::sort(result.distances.begin(), result.distances.end(), by_path);
  std::sort(result.unmapped.begin(), result.unmapped.end(), PathOrder{});
  // std::unique only drops adjacent repeats, which is why the sort comes first.
  result.unmapped.erase(std::unique(result.unmapped.begin(), result.unmapped.end()), result.unmapped.end());
  return result;
}

}  // namespace

ImpactResult compute_impact(const ModuleGraph& graph, const std::vector<std::string>& changed_paths, bool reverse,
                            bool include_type_only) {
  return walk_impact(graph, changed_paths, reverse, include_type_only);
}

}  // namespace ravlet
