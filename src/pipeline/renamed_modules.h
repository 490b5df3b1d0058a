#pragma once
// Which of a scan's modules earlier versions named otherwise, for the identities they stored.

#include <string>
#include <vector>

#include "findings/finding_identity.h"
#include "spine/graph/module_graph.h"
#include "spine/graph/module_roots.h"

namespace ravlet {

class PathProbes;
struct AnalysisReport;

// Each module of the graph whose file earlier versions gave another name, with the names they gave
// it (see `RenamedModules`), where the file can be told to have had them.
// `configured_roots`: the roots the graph was built with, whose files are named from them now as
// then. `probes`: the graph's, which already hold most answers.
RenamedModules renamed_modules(const ModuleGraph& graph, const std::vector<std::string>& configured_roots,
                               ScanRootNames root, PathProbes& probes);

// Keeps of `report.renamed_modules` the modules its findings name, which alone their identities
// read: a tree of thousands of modules named anew would otherwise keep every name twice in each
// report, and a call of the gate holds a report for each configured folder.
void keep_renamed_modules_of_findings(AnalysisReport& report);

}  // namespace ravlet
