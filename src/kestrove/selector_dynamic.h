#pragma once
// Extra importer edges for dependencies that only computed imports create, so the selection
// can walk them backwards and mark what it reaches as reached through a computed import.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kestrove/dynamic/python.h"
#include "profiles/source_facts.h"
#include "spine/graph/module_graph.h"
#include "util/glob.h"

namespace ravlet {

class PackagesAbove;

struct ReverseEdge {
  NodeIndex importer = 0;
  bool dynamic = false;
  friend bool operator==(const ReverseEdge&, const ReverseEdge&) = default;
};

// Imported node -> the importers to walk to, in the order they were added.
using ReverseDependencyMap = std::unordered_map<NodeIndex, std::vector<ReverseEdge>>;
using PathToNode = TextMap<NodeIndex>;
using DynamicImportsByPath = TextMap<FileDynamicImports>;

// `packages_above` is of `graph`.
ReverseDependencyMap build_reverse_dependency_map(const ModuleGraph& graph, const DynamicImportsByPath& records,
                                                  const PathToNode& path_to_node, std::string_view root,
                                                  PackagesAbove& packages_above);

std::vector<NodeIndex> resolve_dynamic_import_pattern(std::string_view importing_path, std::string_view pattern,
                                                      const PathToNode& path_to_node, std::string_view root);

// The glob texts a pattern stands for, before compiling.
std::vector<std::string> dynamic_import_glob_texts(std::string_view importing_path, std::string_view pattern,
                                                   std::string_view root);

std::string normalize_separators(std::string_view path);
// "*" crosses "/" here; nothing for a text that is not a valid glob.
std::optional<Glob> compile_import_globs(std::string_view text);
std::vector<NodeIndex> match_candidate_modules(const PathToNode& path_to_node, const std::vector<Glob>& matchers);

}  // namespace ravlet
