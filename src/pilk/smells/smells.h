#pragma once
// Design smells of functions, classes and modules, and the cross-module smells over the graph.

#include <vector>

#include "config/smells/settings.h"
#include "findings/records.h"
#include "spine/parser/source_file.h"

namespace ravlet {

class ModuleGraph;

// Each finding carries its kind, its level and its detector's base level, with the per-kind
// rule actions of `settings` applied. Empty when smells are switched off. Only reads its inputs.
std::vector<SmellFinding> detect_smells(const std::vector<SourceFile>& files, const ModuleGraph& graph,
                                        const ResolvedSmells& settings);

}  // namespace ravlet
