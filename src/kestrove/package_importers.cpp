#include "kestrove/package_importers.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>

#include "profiles/registry.h"
#include "util/path_components.h"
#include "util/path_order.h"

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

bool is_conftest_path(std::string_view path) {
  return final_component(path) == std::optional<std::string_view>("conftest.py");
}

ImplicitImporters conftest_importers(const ModuleGraph& graph, const std::vector<NodeIndex>& pytest_tests) {
  ImplicitImporters importers;
  std::map<std::string_view, NodeIndex, PathOrder> conftest_by_folder;
  for (NodeIndex node = 0; node < graph.node_count(); ++node) {
    const ModuleNode& module = graph.node(node);
    if (module.external || !is_conftest_path(module.path)) continue;
    if (std::optional<std::string_view> folder = parent_path(module.path)) conftest_by_folder.emplace(*folder, node);
  }
  if (conftest_by_folder.empty()) return importers;
  for (NodeIndex test : pytest_tests) {
    for (std::optional<std::string_view> folder = parent_path(graph.node(test).path); folder;
         folder = parent_path(*folder)) {
      if (auto conftest = conftest_by_folder.find(*folder); conftest != conftest_by_folder.end()) {
        importers[conftest->second].push_back(test);
      }
    }
  }
  return importers;
}

}  // namespace ravlet
