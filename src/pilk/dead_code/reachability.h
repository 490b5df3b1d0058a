#pragma once
// The main pass: module-level functions, classes and (on request) variables that no importer
// names and that their own module never uses again.

#include <cstdint>
#include <string_view>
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
