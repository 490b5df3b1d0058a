#pragma once
// Module-level symbols that nothing reachable references, with a confidence tier each.

#include <vector>

#include "config/config.h"
#include "findings/records.h"
#include "spine/parser/source_file.h"
#include "util/rooted_globs.h"

namespace ravlet {

class ModuleGraph;

// Findings of every tier, Low included; the pipeline drops Low and ranks the rest.
// `entry_points` is the section's `entry_points` list, compiled when the configuration loaded.
std::vector<DeadCodeFinding> detect_dead_code(const ModuleGraph& graph, const std::vector<SourceFile>& files,
                                              const DeadCode& settings, const RootedGlobs& entry_points);

}  // namespace ravlet
