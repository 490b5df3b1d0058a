/*
 * Builds and queries the module dependency graph. Nodes, edges and path uses live in flat vectors,
 * and each node's edges and path uses are linked through per-entry "next" vectors, so every new
 * entry becomes its list's head and lists run newest first. set_module_search fills the full-name
 * and plain-name indexes and each node's prefix lengths. resolve consults these in a fixed order.
 * Any node index passed in must come from add_node first, because every per-node vector is indexed
 * by it.
 */
#include "spine/graph/module_graph.h"

#include <cassert>
#include <cstdlib>

#include "platform/console.h"
#include "profiles/registry.h"

namespace ravlet {
namespace {

// Aborting here ends the scan with a message rather than letting an index wrap around and alias an
// earlier node or edge.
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
  // A duplicate name is caught only by the assert. Without asserts, the earlier node keeps the
  // name and the new node can only be reached by its index.
  [[maybe_unused]] const bool inserted = index_by_name_.emplace(node.name, index).second;
  assert(inserted);
  nodes_.push_back(std::move(node));
  // kNoEdge as a list head means the list is empty.
  first_outgoing_.push_back(kNoEdge);
  first_incoming_.push_back(kNoEdge);
  first_path_use_.push_back(kNoEdge);
  return index;
}

// An existing node is returned whether it is internal or external, and `language` is ignored for
// it. Only a name no node has yet creates an external node.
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

void ModuleGraph::set_module_search(NodeIndex node, const ModuleRecord& record) {
  // Nodes without a search get default entries whose full_name stays null. full_name() and
  // resolve() both read a null full_name as "no search".
  if (searches_.size() <= node) searches_.resize(node + 1);
  ModuleSearch& search = searches_[node];
  // try_emplace keeps the first node entered for a full name. A later node with the same full name
  // still points at that key, but lookups of the key answer with the earlier node.
  search.full_name = &index_by_full_name_.try_emplace(record.full_name, node).first->first;
  search.base_prefix = record.base_prefix.value_or(kNoPrefix);
  search.root_prefix = record.root_prefix.value_or(kNoPrefix);
  // Runner prefixes go into one shared pool, and the search keeps only its slice as a start and a
  // count.
  search.runner_first = static_cast<std::uint32_t>(runner_prefixes_.size());
  search.runner_count = static_cast<std::uint32_t>(record.runner_prefixes.size());
  runner_prefixes_.insert(runner_prefixes_.end(), record.runner_prefixes.begin(), record.runner_prefixes.end());
  // Only names that differ are stored. plain_name falls back to the node's own name.
  if (record.name != nodes_[node].name) plain_names_.insert_or_assign(node, record.name);
  // External nodes never enter this index, and with try_emplace the first internal node of each
  // plain name wins.
  if (!nodes_[node].external) index_by_plain_name_.try_emplace(record.name, node);
}

std::string_view ModuleGraph::plain_name(NodeIndex node) const {
  auto plain = plain_names_.find(node);
  return plain == plain_names_.end() ? std::string_view(nodes_[node].name) : std::string_view(plain->second);
}

std::optional<ModuleGraph::FullName> ModuleGraph::full_name(NodeIndex node) const {
  if (node >= searches_.size() || searches_[node].full_name == nullptr) return std::nullopt;
  const ModuleSearch& search = searches_[node];
  return FullName{*search.full_name, search.root_prefix == kNoPrefix ? std::nullopt
                                                                      : std::optional<std::uint32_t>(search.root_prefix)};
}

std::optional<NodeIndex> ModuleGraph::find_plain_name(std::string_view name) const {
  // After the plain-name index, the lookup falls back to node names but rejects external nodes, so
  // an import target that no file provides never resolves.
  if (auto plain = index_by_plain_name_.find(name); plain != index_by_plain_name_.end()) return plain->second;
  std::optional<NodeIndex> found = find(name);
  if (found && nodes_[*found].external) return std::nullopt;
  return found;
}

std::optional<NodeIndex> ModuleGraph::find_full_name(std::string_view prefix, std::string_view name) const {
  if (prefix.empty()) {
    auto found = index_by_full_name_.find(name);
    return found == index_by_full_name_.end() ? std::nullopt : std::optional<NodeIndex>(found->second);
  }
  // For example, prefix "app.core" and name "util" look up "app.core.util".
  std::string full_name;
  full_name.reserve(prefix.size() + 1 + name.size());
  full_name.append(prefix).append(1, '.').append(name);
  auto found = index_by_full_name_.find(full_name);
  return found == index_by_full_name_.end() ? std::nullopt : std::optional<NodeIndex>(found->second);
}

std::optional<NodeIndex> ModuleGraph::resolve(std::string_view name, std::optional<NodeIndex> importer) const {
  if (name.empty()) return std::nullopt;
  // A module found by its folder or its full name is never the importer itself: `import redis` in a
  // redis.py that wraps the library means the library wherever the file is imported from by a
  // longer name, and a script that imports itself is no way anyone writes code.
  auto other = [&](std::optional<NodeIndex> found) { return found && found != importer ? found : std::nullopt; };
  // Searched already, as the last step would search it.
  bool full_names_searched = false;
  // The folder searches need an importer that has a search.
  if (importer && *importer < searches_.size() && searches_[*importer].full_name != nullptr) {
    const ModuleSearch& search = searches_[*importer];
    const std::string_view full_name = *search.full_name;
    // A prefix longer than the importer's full name is skipped. Prefix 0 is the empty prefix, the
    // same lookup as the last step, so it is marked to avoid running it twice. For example, full
    // name "app.tests.test_x" with base_prefix 3 looks up "app.redis".
    auto below = [&](std::uint32_t prefix) -> std::optional<NodeIndex> {
      if (prefix == kNoPrefix || prefix > full_name.size()) return std::nullopt;
      if (prefix == 0) {
        if (full_names_searched) return std::nullopt;
        full_names_searched = true;
      }
      return other(find_full_name(full_name.substr(0, prefix), name));
    };
    if (std::optional<NodeIndex> found = below(search.base_prefix)) return found;
    for (std::uint32_t index = 0; index < search.runner_count; ++index) {
      if (std::optional<NodeIndex> found = below(runner_prefixes_[search.runner_first + index])) return found;
    }
    // A root equal to the base was already tried.
    if (search.root_prefix != search.base_prefix) {
      if (std::optional<NodeIndex> found = below(search.root_prefix)) return found;
    }
  }
  // Unlike the folder and full-name searches, this result is not passed through `other`, so it may
  // be the importer itself.
  if (std::optional<NodeIndex> found = find_plain_name(name)) return found;
  if (!full_names_searched) {
    if (std::optional<NodeIndex> found = other(find_full_name({}, name))) return found;
  }
  // A project worked on in its own folder imports itself through the folders above it, which
  // Python finds as namespace packages when their parent is on its path.
  for (const std::string& above : names_from_above_) {
    // The name must continue past `above` with a dot. With above "proj", "proj.pkg.mod" looks up
    // "pkg.mod"; "proj" or "projx.a" are skipped. The list is longest first, so the longest match
    // is tried first.
    if (name.size() <= above.size() + 1 || name[above.size()] != '.' || !name.starts_with(above)) continue;
    if (std::optional<NodeIndex> found = other(find_full_name({}, name.substr(above.size() + 1)))) return found;
  }
  return std::nullopt;
}

std::span<const std::string> ModuleGraph::keep_names(std::vector<std::string> names) {
  // An empty list is not stored; edges get an empty span instead.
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
  // Keeping the count below kNoEdge guarantees that no real edge has the end-marker index.
  if (edges_.size() >= kNoEdge) index_range_exhausted();
  const auto index = static_cast<EdgeIndex>(edges_.size());
  edges_.push_back(ImportEdge{source, target, std::move(record), names});
  // The old heads must be read before they are overwritten. The new edge links to the previous
  // head, which gives newest-first order.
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
  // Path uses are linked only by target; there is no per-source list.
  next_path_use_.push_back(first_path_use_[target]);
  first_path_use_[target] = index;
}

}  // namespace ravlet
