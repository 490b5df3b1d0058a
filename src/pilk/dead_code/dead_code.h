#pragma once
// Module-level symbols that nothing reachable references, with a confidence tier each.

#include <vector>

#include "config/config.h"
#include "findings/records.h"
#include "spine/parser/source_file.h"

namespace ravlet {

class ModuleGraph;

// Findings of every tier, Low included; the pipeline drops Low and ranks the rest.
std::vector<DeadCodeFinding> detect_dead_code(const ModuleGraph& graph, const std::vector<SourceFile>& files,
                                              const DeadCode& settings);

}  // namespace ravlet
