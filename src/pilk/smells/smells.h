#pragma once
// Design smells of functions, classes and modules, and the cross-module smells over the graph.

#include <vector>

#include "config/smells/settings.h"
#include "findings/records.h"
#include "spine/parser/source_file.h"
#include "util/rooted_globs.h"

namespace ravlet {

class ModuleGraph;

// Each finding carries its kind, its level and its detector's base level, with the per-kind
// rule actions of `settings` applied. Empty when smells are switched off. Only reads its inputs.
// `exclude` is the `[smells]` exclude list, compiled when the configuration loaded.
std::vector<SmellFinding> detect_smells(const std::vector<SourceFile>& files, const ModuleGraph& graph,
                                        const ResolvedSmells& settings, const RootedGlobs& exclude);

// One file's findings under its language's settings: disabled kinds dropped, rule actions
// applied and end lines filled.
std::vector<SmellFinding> detect_file_smells(const SourceFile& file, const Smells& smells);

// Removes the findings of disabled kinds, keeping the order of the rest.
void drop_disabled_smells(std::vector<SmellFinding>& findings, const Smells& smells);

}  // namespace ravlet
