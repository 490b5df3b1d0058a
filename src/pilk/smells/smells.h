#pragma once
// Design smells of functions, classes and modules, and the cross-module smells over the graph.

#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/smells/settings.h"
#include "findings/language.h"
#include "findings/records.h"
#include "spine/parser/source_file.h"
#include "util/glob.h"

namespace ravlet {

class ModuleGraph;

// Each finding carries its kind, its level and its detector's base level, with the per-kind
// rule actions of `settings` applied. Empty when smells are switched off. Only reads its inputs.
// `exclude` is the `[smells]` exclude list, compiled when the configuration loaded.
std::vector<SmellFinding> detect_smells(const std::vector<SourceFile>& files, const ModuleGraph& graph,
                                        const ResolvedSmells& settings, const GlobSet& exclude);

// `detect_smells` in steps: the findings of each file on its own need no module graph, so a scan
// starts them as soon as its files are parsed, finds the graph's beside its other analyses and
// joins the two.
struct FileLevelSmells {
  std::vector<SmellFinding> findings;
  // The language of each file left after `exclude`, by path.
  std::unordered_map<std::string_view, Language> kept_languages;
};
FileLevelSmells detect_file_level_smells(const std::vector<SourceFile>& files, const ResolvedSmells& settings,
                                         const GlobSet& exclude);
std::vector<SmellFinding> detect_module_graph_smells(const ModuleGraph& graph, const ResolvedSmells& settings);
// The file findings, then the graph's with the rule actions of the kept files they are in.
std::vector<SmellFinding> join_smells(FileLevelSmells file_level, std::vector<SmellFinding> module_graph,
                                      const ResolvedSmells& settings);

// One file's findings under its language's settings: disabled kinds dropped, rule actions
// applied and end lines filled.
std::vector<SmellFinding> detect_file_smells(const SourceFile& file, const Smells& smells);

// Removes the findings of disabled kinds, keeping the order of the rest.
void drop_disabled_smells(std::vector<SmellFinding>& findings, const Smells& smells);

}  // namespace ravlet
