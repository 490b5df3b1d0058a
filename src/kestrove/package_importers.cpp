#include "kestrove/package_importers.h"

#include <algorithm>
#include <optional>
#include <string>

#include "profiles/registry.h"

namespace ravlet {

std::vector<NodeIndex> packages_above(const ModuleGraph& graph, NodeIndex node) {
  const ModuleNode& module = graph.node(node);
  const ModuleSemantics& semantics = profile_for(module.language).module_semantics;
  std::vector<NodeIndex> packages;
  for (std::string name = semantics.package_of_module(module.name, false); !name.empty();
       name = semantics.package_of_module(name, false)) {
    std::optional<NodeIndex> package = graph.find(name);
    if (!package) continue;
    const ModuleNode& candidate = graph.node(*package);
    if (!candidate.external && semantics.is_package_init(candidate.path)) packages.push_back(*package);
  }
  return packages;
}

ImplicitImporters package_importers(const ModuleGraph& graph) {
  std::vector<std::vector<NodeIndex>> above(graph.node_count());
  for (NodeIndex node = 0; node < graph.node_count(); ++node) above[node] = packages_above(graph, node);

  ImplicitImporters importers;
  for (NodeIndex node = 0; node < graph.node_count(); ++node) {
    if (graph.node(node).external) continue;
    for (NodeIndex package : above[node]) importers[package].push_back(node);
  }
  for (const ImportEdge& edge : graph.edges()) {
    if (edge.record.type_only) continue;
    for (NodeIndex package : above[edge.target]) importers[package].push_back(edge.source);
  }
  for (auto& [package, nodes] : importers) {
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  }
  return importers;
}

}  // namespace ravlet
