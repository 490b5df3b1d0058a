#pragma once
// The scan's module dependency graph: one internal node per file that wins its module name, one
// external node per import target that no file provides, one edge per resolved import target.
// Built once after parsing, then only read.

#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "findings/language.h"
#include "profiles/import_record.h"
#include "profiles/source_facts.h"
#include "spine/graph/module_roots.h"
#include "spine/parser/source_file.h"

namespace ravlet {

class ModuleSemantics;

using NodeIndex = std::uint32_t;
using EdgeIndex = std::uint32_t;

struct ModuleNode {
  std::optional<std::uint32_t> file_index;  // into the scan's file list; absent for external nodes
  std::string path;                         // empty for external nodes
  std::string name;
  bool external = false;
  Language language = Language::Python;  // an external node takes the language of its first importer
};

struct ImportEdge {
  NodeIndex source = 0;
  NodeIndex target = 0;
  // The importing file's record, narrowed to this target: `module` is the target's name. Its own
  // `names` stay empty: `names` below holds what concerns the target.
  ImportRecord record;
  // A list the graph keeps (`ModuleGraph::keep_names`), shared: the edges of a file's N imports
  // bound to one name all point at the one list of what the file reads through that name.
  std::span<const std::string> names;
  // The importing file holds the module itself as a value (passes, returns or stores it), so it
  // may reach any of the module's names, whatever `names` holds.
  bool module_as_value = false;
};

// A module that a file reaches by spelling a path from a module it binds through that module's
// submodules (`pkg.errors.f` after `from top import pkg`), with the names it reads there. Python
// finds the submodule as an attribute once anything has imported it, so the names count as used;
// the file has no import statement for it, so this is no edge.
struct PathUse {
  NodeIndex source = 0;
  NodeIndex target = 0;
  std::span<const std::string> names;  // sorted; kept by the graph and shared, as an edge's
  // The file holds the module itself as a value, as an import edge's `module_as_value`.
  bool module_as_value = false;
};

// Who is importing: the importing file's module semantics, module name and node.
struct ImportEdgeContext {
  const ModuleSemantics& semantics;
  std::string_view module_name;
  NodeIndex source = 0;
};

class ModuleGraph {
 public:
  static constexpr EdgeIndex kNoEdge = std::numeric_limits<EdgeIndex>::max();

  // A node's edges, newest first: the analyses' orders depend on that.
  class EdgeList {
   public:
    class iterator {
     public:
      using value_type = EdgeIndex;
      using difference_type = std::ptrdiff_t;
      iterator() = default;
      iterator(const std::vector<EdgeIndex>* next, EdgeIndex edge) : next_(next), edge_(edge) {}
      EdgeIndex operator*() const { return edge_; }
      iterator& operator++() {
        edge_ = (*next_)[edge_];
        return *this;
      }
      iterator operator++(int) {
        iterator before = *this;
        ++*this;
        return before;
      }
      friend bool operator==(const iterator& a, const iterator& b) { return a.edge_ == b.edge_; }

     private:
      const std::vector<EdgeIndex>* next_ = nullptr;
      EdgeIndex edge_ = kNoEdge;
    };

    EdgeList(const std::vector<EdgeIndex>* next, EdgeIndex first) : next_(next), first_(first) {}
    iterator begin() const { return iterator(next_, first_); }
    iterator end() const { return iterator(next_, kNoEdge); }
    bool empty() const { return first_ == kNoEdge; }

   private:
    const std::vector<EdgeIndex>* next_;
    EdgeIndex first_;
  };

  ModuleGraph() = default;
  // Edges and path uses view name lists the graph owns, so a copy would view the original's.
  ModuleGraph(const ModuleGraph&) = delete;
  ModuleGraph& operator=(const ModuleGraph&) = delete;
  ModuleGraph(ModuleGraph&&) = default;
  ModuleGraph& operator=(ModuleGraph&&) = default;

  void reserve(std::size_t nodes, std::size_t edges);
  // Appends a node and enters its name; the name must not be taken yet.
  NodeIndex add_node(ModuleNode node);
  // The node of `name`, appending an external node when no node has that name.
  NodeIndex node_for(std::string_view name, Language language);
  // Keeps `names` for any number of edges and path uses to share; the list stays where it is
  // for the graph's life.
  std::span<const std::string> keep_names(std::vector<std::string> names);
  // An edge to `target_name` carrying `names`: a list from `keep_names`, or none.
  EdgeIndex add_import_edge(const ImportEdgeContext& context, Language language, const ImportRecord& record,
                            std::string_view target_name, std::span<const std::string> names);

  void add_path_use(NodeIndex source, NodeIndex target, std::span<const std::string> names,
                    bool module_as_value = false);
  void mark_module_as_value(EdgeIndex edge) { edges_[edge].module_as_value = true; }

  const ModuleNode& node(NodeIndex index) const { return nodes_[index]; }
  const ImportEdge& edge(EdgeIndex index) const { return edges_[index]; }
  std::span<const ModuleNode> nodes() const { return nodes_; }
  std::span<const ImportEdge> edges() const { return edges_; }
  std::size_t node_count() const { return nodes_.size(); }
  std::size_t edge_count() const { return edges_.size(); }
  EdgeList outgoing(NodeIndex index) const { return EdgeList(&next_outgoing_, first_outgoing_[index]); }
  EdgeList incoming(NodeIndex index) const { return EdgeList(&next_incoming_, first_incoming_[index]); }
  // Indices into `path_uses()` of the uses that reach a node, newest first.
  EdgeList path_uses_into(NodeIndex index) const { return EdgeList(&next_path_use_, first_path_use_[index]); }
  std::span<const PathUse> path_uses() const { return path_uses_; }
  std::optional<NodeIndex> find(std::string_view name) const;

  // Where the imports of an internal node's file are looked for (module_roots.h: ModuleRecord's
  // `full_name`, `base_prefix`, `runner_prefixes` and `root_prefix`), and the plain name when the
  // node's differs.
  void set_module_search(NodeIndex node, const ModuleRecord& record);
  // The scanned module that the absolute dotted `name` reaches from `importer`'s file, as Python
  // looks for it: below the file's import base, then below the folders a test runner puts on the
  // module path before it loads the file, then below its root, then the module of that plain
  // name, then the one of that full name (through namespace packages), then, for a name that starts
  // with one of the names the scan's folders have from above (ModuleRecords::names_from_above), the
  // one whose full name is the rest; the folder and full-name searches never answer with the
  // importer itself. None when no scanned module has the name; without an importer the folder
  // searches do not run.
  std::optional<NodeIndex> resolve(std::string_view name, std::optional<NodeIndex> importer) const;
  // ModuleRecords::names_from_above of the graph's records.
  void set_names_from_above(std::vector<std::string> names) { names_from_above_ = std::move(names); }
  // The name the node's file has from its own root: the node's name, but for a file reported by
  // its full name or whose plain name an earlier file took.
  std::string_view plain_name(NodeIndex node) const;
  // The scanned module a dotted name written with no place to start from names (a plain import
  // that nothing nearer finds, a module named in a string): the first file in file order that has
  // it as its plain name, else the internal module of that name.
  std::optional<NodeIndex> find_plain_name(std::string_view name) const;
  // An internal node's full name, and the size of its root's leading part of it (none when the
  // root lies above where full names start); nothing for a node without a search.
  struct FullName {
    std::string_view name;
    std::optional<std::uint32_t> root_prefix;
  };
  std::optional<FullName> full_name(NodeIndex node) const;
  // The node whose full name this is.
  std::optional<NodeIndex> find_full_name(std::string_view full_name) const { return find_full_name({}, full_name); }

 private:
  EdgeIndex append_edge(NodeIndex source, NodeIndex target, ImportRecord record, std::span<const std::string> names);

  std::vector<ModuleNode> nodes_;
  std::vector<ImportEdge> edges_;
  std::vector<EdgeIndex> first_outgoing_;  // per node
  std::vector<EdgeIndex> first_incoming_;  // per node
  std::vector<EdgeIndex> next_outgoing_;   // per edge: the next older edge of the same source
  std::vector<EdgeIndex> next_incoming_;   // per edge: the next older edge of the same target
  TextMap<NodeIndex> index_by_name_;
  std::deque<std::vector<std::string>> name_lists_;  // a deque: kept lists never move
  std::vector<PathUse> path_uses_;
  std::vector<EdgeIndex> first_path_use_;  // per node
  std::vector<EdgeIndex> next_path_use_;   // per path use: the next older one of the same target

  static constexpr std::uint32_t kNoPrefix = std::numeric_limits<std::uint32_t>::max();
  struct ModuleSearch {
    const std::string* full_name = nullptr;  // a key of `index_by_full_name_`, which never moves
    std::uint32_t base_prefix = kNoPrefix;
    std::uint32_t root_prefix = kNoPrefix;
    // Into `runner_prefixes_`.
    std::uint32_t runner_first = 0;
    std::uint32_t runner_count = 0;
  };
  std::optional<NodeIndex> find_full_name(std::string_view prefix, std::string_view name) const;

  std::vector<ModuleSearch> searches_;  // per node; external nodes have none
  std::vector<std::uint32_t> runner_prefixes_;
  TextMap<NodeIndex> index_by_full_name_;
  TextMap<NodeIndex> index_by_plain_name_;  // internal nodes; the first in file order of each name
  std::unordered_map<NodeIndex, std::string> plain_names_;  // where they differ from the node's
  std::vector<std::string> names_from_above_;  // the longest first
};

// `compiled_modules` are the compiled modules beside the sources (CrawlResult), which imports
// name as they name sources. `configured_roots` are the configuration's roots, already joined to
// the scan root. `searched` holds the source-root searches of the call, which all its graphs
// share. Every file has a node with the edges of its imports, named as module_roots.h has it
// reported (`ModuleRecord::graph_name`): a file named from a folder inside the tree by its full
// name, so that its name never depends on which sibling folders exist. A later file whose name an
// earlier one took (two configured roots that both hold pkg/a.py) is named by its full name, which
// Python also imports it by and which no other file shares, so that no two findings share a
// module. A plain import that nothing nearer finds still reaches the first file of that plain
// name, as before.
ModuleGraph build_module_graph(const std::vector<SourceFile>& files, const std::vector<std::string>& compiled_modules,
                               const std::vector<std::string>& configured_roots, ScanRootNames root,
                               FolderSourceRoots& searched);

}  // namespace ravlet
