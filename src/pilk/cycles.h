#pragma once
// Import cycles: groups of modules that import each other in a loop, first those that exist at
// run time, then those that only imports for type checking close.

#include <string>
#include <vector>

#include "findings/records.h"
#include "spine/graph/module_graph.h"
#include "util/rooted_globs.h"

namespace ravlet {

// `exclude`: a cycle whose members' files all match is left out.
std::vector<CycleFinding> detect_import_cycles(const ModuleGraph& graph, const RootedGlobs& exclude);

}  // namespace ravlet
