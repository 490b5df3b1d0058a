#include "pipeline/renamed_modules.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "profiles/path_probes.h"
#include "profiles/registry.h"
#include "reporter/scan_report.h"
#include "util/path_components.h"

namespace ravlet {
namespace {

// The names the version before this one gave the graph's files, by node: each file took its plain
// name where no file before it in file order had taken that name, else its full name. A file of a
// folder inside the tree is named by its full name now (`ModuleRecord::named_in_full`).
std::vector<std::string> previous_names(const ModuleGraph& graph) {
  std::vector<std::string> names(graph.node_count());
  std::unordered_set<std::string_view> taken;
  for (NodeIndex index = 0; index < graph.node_count(); ++index) {
    const ModuleNode& node = graph.node(index);
    if (node.external || !node.file_index) continue;
    const std::optional<ModuleGraph::FullName> full_name = graph.full_name(index);
    std::string name(graph.plain_name(index));
    if (taken.contains(name) && full_name) {
      name = full_name->name;
      if (taken.contains(name)) name.append("#").append(std::to_string(*node.file_index));
    }
    names[index] = std::move(name);
    taken.insert(names[index]);
  }
  return names;
}

}  // namespace

RenamedModules renamed_modules(const ModuleGraph& graph, const std::vector<std::string>& configured_roots,
                               ScanRootNames root, PathProbes& probes) {
  const std::vector<std::string> previous = previous_names(graph);
  std::unordered_map<std::string_view, NodeIndex> previous_holders;
  std::unordered_map<std::string_view, std::uint32_t> plain_claims;
  for (NodeIndex index = 0; index < graph.node_count(); ++index) {
    if (previous[index].empty()) continue;
    previous_holders.emplace(previous[index], index);
    ++plain_claims[graph.plain_name(index)];
  }
  // Named, then as now, through the file system's names, which reach above the root as typed. Each
  // path is spelled once, in one piece: joined a component at a time, a path of packages nested
  // thousands deep cost the square of its depth.
  const bool spelled_as_stored = path_components(root.spelled) == path_components(root.stored);
  auto stored_path = [&](const std::string& path) {
    if (spelled_as_stored) return path;
    std::optional<std::vector<std::string_view>> below = components_after_prefix(path, root.spelled);
    if (!below) return path;
    std::string stored(root.stored);
    stored.reserve(root.stored.size() + path.size());
    for (std::string_view component : *below) {
      if (!stored.empty() && !is_path_separator(stored.back())) stored += kPreferredSeparator;
      stored += component;
    }
    return stored;
  };
  // Searched once per folder, as today's names are: the answer holds for every file in it.
  std::unordered_map<std::string, std::optional<std::string>> earlier_roots;
  // Earlier versions gave a name to the first file that claimed it and dropped the rest: a file
  // whose earlier name another module held then, or that an earlier file already took, never had
  // that identity, and following it would let one finding's verdict hide another's.
  std::unordered_set<std::string> taken;
  RenamedModules renamed;
  for (NodeIndex index = 0; index < graph.node_count(); ++index) {
    const ModuleNode& node = graph.node(index);
    if (previous[index].empty() || node.path.empty()) continue;
    const std::string& previous_name = previous[index];
    if (previous_name != node.name) {
      // The version before gave a plain name that several files have to the first of them in path
      // order, which the folders beside it decided: what it stored under that name cannot be told
      // to be this file's, so it is left, and the finding shows until it is judged again. So is a
      // name another module holds now.
      if (previous_name == graph.plain_name(index) && plain_claims[previous_name] > 1) continue;
      if (std::optional<NodeIndex> holder = graph.find(previous_name); holder && !graph.node(*holder).external)
        continue;
    }
    std::vector<std::string> names_then{previous_name};
    if (std::none_of(configured_roots.begin(), configured_roots.end(),
                     [&](const std::string& configured) { return path_starts_with(node.path, configured); })) {
      const ModuleSemantics& semantics = profile_for(node.language).module_semantics;
      std::string folder(1, static_cast<char>(node.language));
      folder += parent_path(node.path).value_or("");
      auto [earlier, added] = earlier_roots.try_emplace(std::move(folder));
      if (added) earlier->second = semantics.earlier_source_root(stored_path(node.path), probes);
      if (earlier->second) {
        std::string name = semantics.module_name_for_path(stored_path(node.path), *earlier->second);
        auto holder = previous_holders.find(name);
        if (name != previous_name && holder == previous_holders.end() && taken.insert(name).second)
          names_then.push_back(std::move(name));
      }
    }
    if (names_then.size() == 1 && previous_name == node.name) continue;
    renamed.emplace(node.name, std::move(names_then));
  }
  return renamed;
}

void keep_renamed_modules_of_findings(AnalysisReport& report) {
  RenamedModules& all = report.renamed_modules;
  if (all.empty()) return;
  RenamedModules kept;
  auto keep = [&](const std::string& module) {
    if (auto found = all.find(module); found != all.end()) kept.insert(all.extract(found));
  };
  for (const CycleFinding& cycle : report.cycles)
    for (const std::string& module : cycle.modules) keep(module);
  for (const DeadCodeFinding& finding : report.dead_code) keep(finding.module);
  for (const BoundaryViolation& violation : report.boundaries) {
    keep(violation.from_module);
    keep(violation.to_module);
  }
  // A smell about a whole module names it as its symbol; any other symbol names no module.
  for (const SmellFinding& smell : report.smells) keep(smell.symbol);
  all = std::move(kept);
}

}  // namespace ravlet
