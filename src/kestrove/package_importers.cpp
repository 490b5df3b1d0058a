#include "kestrove/package_importers.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>

#include "profiles/registry.h"
#include "util/path_components.h"

namespace ravlet {
namespace {

bool is_conftest_path(std::string_view path) {
  return final_component(path) == std::optional<std::string_view>("conftest.py");
}

}  // namespace

const std::vector<NodeIndex>& PackagesAbove::of(NodeIndex node) {
  auto [known, added] = by_node_.try_emplace(node, nullptr);
  if (added) {
    const ModuleNode& module = graph_.node(node);
    const ModuleSemantics& semantics = profile_for(module.language).module_semantics;
    // A file whose root lies above where full names start (a top folder that is itself a package)
    // finds its packages by the plain name, which holds every folder up to its root.
    const std::optional<ModuleGraph::FullName> full_name = module.external ? std::nullopt : graph_.full_name(node);
    known->second = full_name && full_name->root_prefix
                        ? &of_file(semantics, *full_name)
                        : &of_name(semantics, false, semantics.package_of_module(graph_.plain_name(node), false));
  }
  return *known->second;
}

const std::vector<NodeIndex>& PackagesAbove::of_file(const ModuleSemantics& semantics,
                                                     const ModuleGraph::FullName& full_name) {
  // A file's packages are the folders between it and its root, found by their full names, so that
  // a package whose plain name an earlier one took is found all the same. Above its root the file
  // is no part of a package.
  const std::vector<NodeIndex>& chain =
      of_name(semantics, true, semantics.package_of_module(full_name.name, false));
  auto below_root = [&](NodeIndex package) { return graph_.full_name(package)->name.size() > *full_name.root_prefix; };
  const auto end = std::find_if_not(chain.begin(), chain.end(), below_root);
  if (end == chain.end()) return chain;
  return cut_chains_.emplace_back(chain.begin(), end);
}

const std::vector<NodeIndex>& PackagesAbove::of_name(const ModuleSemantics& semantics, bool full, std::string name) {
  TextMap<std::vector<NodeIndex>>& chains = (full ? by_full_name_ : by_name_)[&semantics];
  // The names up to the first one known, nearest first; then each takes its own package, if it
  // runs, before the chain of the name above it.
  std::vector<std::string> unknown;
  const std::vector<NodeIndex>* above = nullptr;
  static const std::vector<NodeIndex> kNone;
  for (; !name.empty(); name = semantics.package_of_module(name, false)) {
    if (auto chain = chains.find(name); chain != chains.end()) {
      above = &chain->second;
      break;
    }
    unknown.push_back(name);
  }
  if (above == nullptr) above = &kNone;
  for (auto name_below = unknown.rbegin(); name_below != unknown.rend(); ++name_below) {
    std::vector<NodeIndex> chain;
    chain.reserve(above->size() + 1);
    ++lookups_;
    if (std::optional<NodeIndex> package = full ? graph_.find_full_name(*name_below) : graph_.find(*name_below)) {
      const ModuleNode& candidate = graph_.node(*package);
      if (!candidate.external && semantics.is_package_init(candidate.path)) chain.push_back(*package);
    }
    chain.insert(chain.end(), above->begin(), above->end());
    above = &chains.insert_or_assign(std::move(*name_below), std::move(chain)).first->second;
  }
  return *above;
}

ImplicitImporters package_importers(const ModuleGraph& graph, PackagesAbove& above) {
  ImplicitImporters importers;
  for (NodeIndex node = 0; node < graph.node_count(); ++node) {
    if (graph.node(node).external) continue;
    for (NodeIndex package : above.of(node)) importers[package].push_back(node);
  }
  for (const ImportEdge& edge : graph.edges()) {
    if (edge.record.type_only) continue;
    for (NodeIndex package : above.of(edge.target)) importers[package].push_back(edge.source);
  }
  for (auto& [package, nodes] : importers) {
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  }
  return importers;
}

ImplicitImporters conftest_importers(const ModuleGraph& graph, const std::vector<NodeIndex>& pytest_tests,
                                     FolderTree& folders) {
  ImplicitImporters importers;
  std::unordered_map<FolderTree::Folder, NodeIndex> conftest_in;
  for (NodeIndex node = 0; node < graph.node_count(); ++node) {
    const ModuleNode& module = graph.node(node);
    if (module.external || !is_conftest_path(module.path)) continue;
    if (std::optional<std::string_view> folder = parent_path(module.path)) {
      conftest_in.emplace(folders.add_folder(*folder), node);
    }
  }
  if (conftest_in.empty()) return importers;
  for (NodeIndex test : pytest_tests) {
    for (FolderTree::Folder folder : folders.folders_above(graph.node(test).path)) {
      if (auto conftest = conftest_in.find(folder); conftest != conftest_in.end()) {
        importers[conftest->second].push_back(test);
      }
    }
  }
  return importers;
}

}  // namespace ravlet
