#pragma once
// Which modules a set of changed files affects, and how many import hops away each one is.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "profiles/source_facts.h"
#include "spine/graph/module_graph.h"

namespace ravlet {

struct ImpactedFile {
  std::string path;
  std::uint32_t distance = 0;  // hops from the nearest changed module; 0 for a changed one
  friend bool operator==(const ImpactedFile&, const ImpactedFile&) = default;
};

struct ImpactResult {
  std::vector<ImpactedFile> distances;  // in path order, each path once
  std::vector<std::string> unmapped;    // changed paths that are no module's file; path order, once each

  std::optional<std::uint32_t> distance_of(std::string_view path) const;
};

// With `reverse` the walk goes towards the importers, otherwise towards the imported modules.
// Without `include_type_only` imports that exist only for type checking are not followed.
ImpactResult compute_impact(const ModuleGraph& graph, const std::vector<std::string>& changed_paths, bool reverse,
                            bool include_type_only);

// File path -> node, over the internal nodes.
TextMap<NodeIndex> module_index_by_path(const ModuleGraph& graph);

}  // namespace ravlet
