#pragma once
// The main pass: module-level functions, classes and (on request) variables that no importer
// names and that their own module never uses again.

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "findings/records.h"
#include "pilk/dead_code/settings.h"
#include "spine/graph/module_graph.h"

namespace ravlet {

class DeadCodeHooks;

// What the counted importers of one module take from it, and the names that files read on it
// through a path of submodules (no import statement of theirs names it, so they count no importer).
struct ImporterSummary {
  TextSet imported_names;
  std::uint32_t importer_count = 0;  // import edges, not importing modules
  bool star_import = false;
  bool module_as_value = false;  // some importer holds the module itself as a value
  // A string literal spells the module's path, as code that imports it by name does.
  bool named_in_string = false;
  // Names of the module a string literal spells the path of ("pkg.mod.Name", "pkg.mod.Name.attr");
  // null for none. Kept by `PathsInStrings`.
  const TextSet* named_in_strings = nullptr;
};

// The dotted paths that string literals of the counted files spell, resolved against the graph's
// modules: code hands such texts to whatever loads a module or a symbol by name.
class PathsInStrings {
 public:
  PathsInStrings(const ModuleGraph& graph, const std::vector<SourceFile>& files, const SettingsByLanguage& settings);
  // Adds what the strings name of the module at `node` to `summary`.
  void add_to(NodeIndex node, ImporterSummary& summary) const;

 private:
  std::vector<bool> named_modules_;               // by node
  std::unordered_map<NodeIndex, TextSet> names_;  // by node: the segment after the module's path
};

// Imports and paths from ignored files (tests, documentation, examples) keep nothing alive.
ImporterSummary collect_module_importers(const ModuleGraph& graph, NodeIndex node, const SettingsByLanguage& settings);

bool is_entry_module(const ModuleNode& node, const DeadCodeHooks& hooks, const TextSet& pyproject_entry_modules,
                     const RootedGlobs& entry_globs);

bool is_name_used(const SourceFile& file, const DeadCodeHooks& hooks, std::string_view name,
                  const ImporterSummary& importers);

std::vector<DeadCodeFinding> find_unreferenced_symbols(const ModuleGraph& graph, const std::vector<SourceFile>& files,
                                                       const DeadCode& config, const SettingsByLanguage& settings);

}  // namespace ravlet
