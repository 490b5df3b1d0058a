#include "pipeline/renamed_modules.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "profiles/path_probes.h"
#include "profiles/registry.h"
#include "util/path_components.h"

namespace ravlet {

RenamedModules renamed_modules(const ModuleGraph& graph, const std::vector<std::string>& configured_roots,
                               ScanRootNames root, PathProbes& probes) {
  RenamedModules renamed;
  // Named, then as now, through the file system's names, which reach above the root as typed.
  auto stored_path = [&](const std::string& path) {
    std::optional<std::vector<std::string_view>> below = components_after_prefix(path, root.spelled);
    if (!below) return path;
    std::string stored(root.stored);
    for (std::string_view component : *below) stored = append_path(stored, component);
    return stored;
  };
  // Searched once per folder, as today's names are: the answer holds for every file in it.
  std::unordered_map<std::string, std::optional<std::string>> earlier_roots;
  // Earlier versions gave a name to the first file that claimed it and dropped the rest: a file
  // whose earlier name another module holds now, or that an earlier file already took, never had
  // that identity, and following it would let one finding's verdict hide another's.
  std::unordered_set<std::string> taken;
  for (const ModuleNode& node : graph.nodes()) {
    if (node.external || node.path.empty()) continue;
    if (std::any_of(configured_roots.begin(), configured_roots.end(),
                    [&](const std::string& configured) { return path_starts_with(node.path, configured); }))
      continue;
    const ModuleSemantics& semantics = profile_for(node.language).module_semantics;
    std::string folder(1, static_cast<char>(node.language));
    folder += parent_path(node.path).value_or("");
    auto [earlier, added] = earlier_roots.try_emplace(std::move(folder));
    if (added) earlier->second = semantics.earlier_source_root(stored_path(node.path), probes);
    if (!earlier->second) continue;
    std::string name = semantics.module_name_for_path(stored_path(node.path), *earlier->second);
    if (name == node.name) continue;
    if (std::optional<NodeIndex> holder = graph.find(name); holder && !graph.nodes()[*holder].external) continue;
    if (!taken.insert(name).second) continue;
    renamed.emplace(node.name, std::move(name));
  }
  return renamed;
}

}  // namespace ravlet
