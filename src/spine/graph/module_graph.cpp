#include "spine/graph/module_graph.h"

#include <cassert>
#include <cstdlib>

#include "platform/console.h"
#include "profiles/registry.h"

namespace ravlet {
namespace {

[[noreturn]] void index_range_exhausted() {
  platform::write_stderr("internal error: module graph index range exhausted\n");
  std::abort();
}

}  // namespace

void ModuleGraph::reserve(std::size_t nodes, std::size_t edges) {
  nodes_.reserve(nodes);
  first_outgoing_.reserve(nodes);
  first_incoming_.reserve(nodes);
  first_path_use_.reserve(nodes);
  index_by_name_.reserve(nodes);
  edges_.reserve(edges);
  next_outgoing_.reserve(edges);
  next_incoming_.reserve(edges);
}

NodeIndex ModuleGraph::add_node(ModuleNode node) {
  // kNoEdge doubles as the end marker, so one value below the range stays free.
  if (nodes_.size() >= std::numeric_limits<NodeIndex>::max()) index_range_exhausted();
  const auto index = static_cast<NodeIndex>(nodes_.size());
  [[maybe_unused]] const bool inserted = index_by_name_.emplace(node.name, index).second;
  assert(inserted);
  nodes_.push_back(std::move(node));
  first_outgoing_.push_back(kNoEdge);
  first_incoming_.push_back(kNoEdge);
  first_path_use_.push_back(kNoEdge);
  return index;
}

NodeIndex ModuleGraph::node_for(std::string_view name, Language language) {
  if (auto found = find(name)) return *found;
  ModuleNode node;
  node.name = std::string(name);
  node.external = true;
  node.language = language;
  return add_node(std::move(node));
}

std::optional<NodeIndex> ModuleGraph::find(std::string_view name) const {
  auto found = index_by_name_.find(name);
  if (found == index_by_name_.end()) return std::nullopt;
  return found->second;
}

std::span<const std::string> ModuleGraph::keep_names(std::vector<std::string> names) {
  if (names.empty()) return {};
  return name_lists_.emplace_back(std::move(names));
}

EdgeIndex ModuleGraph::add_import_edge(const ImportEdgeContext& context, Language language, const ImportRecord& record,
                                       std::string_view target_name, std::span<const std::string> names) {
  const NodeIndex target = node_for(target_name, language);
  ImportRecord narrowed = record;
  narrowed.module = std::string(target_name);
  narrowed.names = std::vector<std::string>();  // assigned, not cleared, so its room goes too
  narrowed.language_ignored =
      record.language_ignored || context.semantics.ignores_import_edge(context.module_name, target_name);
  return append_edge(context.source, target, std::move(narrowed), names);
}

EdgeIndex ModuleGraph::append_edge(NodeIndex source, NodeIndex target, ImportRecord record,
                                   std::span<const std::string> names) {
  if (edges_.size() >= kNoEdge) index_range_exhausted();
  const auto index = static_cast<EdgeIndex>(edges_.size());
  edges_.push_back(ImportEdge{source, target, std::move(record), names});
  next_outgoing_.push_back(first_outgoing_[source]);
  next_incoming_.push_back(first_incoming_[target]);
  first_outgoing_[source] = index;
  first_incoming_[target] = index;
  return index;
}

void ModuleGraph::add_path_use(NodeIndex source, NodeIndex target, std::span<const std::string> names,
                               bool module_as_value) {
  if (path_uses_.size() >= kNoEdge) index_range_exhausted();
  const auto index = static_cast<EdgeIndex>(path_uses_.size());
  path_uses_.push_back(PathUse{source, target, names, module_as_value});
  next_path_use_.push_back(first_path_use_[target]);
  first_path_use_[target] = index;
}

}  // namespace ravlet
