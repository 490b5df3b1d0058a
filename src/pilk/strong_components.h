#pragma once
// Strongly connected components of the module graph, in a fixed order: searches start from
// nodes in index order, edges are followed newest first, components come out as their roots
// finish, and members are listed in the order their visits ended, the root last.

#include <cstdint>
#include <span>
#include <vector>

#include "spine/graph/module_graph.h"

namespace ravlet {

class StrongComponents {
 public:
  std::size_t size() const { return starts_.size(); }
  std::span<const NodeIndex> operator[](std::size_t component) const {
    const std::size_t end = component + 1 < starts_.size() ? starts_[component + 1] : members_.size();
    return std::span<const NodeIndex>(members_).subspan(starts_[component], end - starts_[component]);
  }

 private:
  friend StrongComponents find_strong_components(const ModuleGraph&, bool);
  std::vector<NodeIndex> members_;  // every node once, component after component
  std::vector<std::uint32_t> starts_;
};

// An import inside a function or class body, or under the module's main guard, does not run
// when the module is imported, so it closes no cycle.
inline bool runs_on_import(const ImportRecord& record) { return !record.scoped && !record.script_only; }

// Follows only edges that run on import and are not ignored by the language, and type-only edges
// only when `include_type_only` is set. Iterative, so deep import chains cannot exhaust the stack.
StrongComponents find_strong_components(const ModuleGraph& graph, bool include_type_only);

}  // namespace ravlet
