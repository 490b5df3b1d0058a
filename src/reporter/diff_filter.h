#pragma once
// Narrowing a report to the findings that a change touches, and the `--fail-on-new` test
// on what is left to print.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "findings/action_level.h"
#include "findings/diagnostic.h"
#include "findings/records.h"

namespace ravlet {

struct AnalysisReport;
class DiffScope;

// Module name to the file of that module, as `AnalysisReport::module_files` holds it.
using ModuleFiles = std::unordered_map<std::string, std::string>;

// Keeps the findings on changed lines, notes on kept clone groups whether the change wrote
// every copy, marks kept dead code and smells with why they stayed, names the changed sources
// the scan could not read (`unjudged_changes`) and sets the mode to diff (an empty scope too);
// the narrowing's last step recounts. The module map is passed apart so that the report's own
// map can be given while the report changes.
void filter_report_by_diff(AnalysisReport& report, const DiffScope& scope, const ModuleFiles& module_files);

// Resolves into `paths` every file `filter_report_by_diff` will ask a scope about, so that the
// work can be done before the scope is there (see DiffScope::adopt_resolved_paths).
void resolve_report_paths(const AnalysisReport& report, const ModuleFiles& module_files, const DiffScope& paths);

// Any change anywhere in the file of one member keeps a cycle: the loop runs through it.
bool cycle_touches_diff(const CycleFinding& cycle, const DiffScope& scope, const ModuleFiles& module_files);

// Only a change on the import line itself, in the importing module's file, keeps a violation.
bool boundary_touches_diff(const BoundaryViolation& violation, const DiffScope& scope,
                           const ModuleFiles& module_files);

// One diagnostic (stage diff) per changed file the report could not judge (`unjudged_changes`),
// as the command line's `--fail-on-new` and the agent's diff-scoped scan name it:
// "changed, but could not be read or parsed, so {consequence}".
std::vector<Diagnostic> unjudged_change_notices(const AnalysisReport& report, std::string_view consequence);

// Whether any finding left in the report is at `level` or more severe.
bool report_has_finding_at_level(const AnalysisReport& report, ActionLevel level);

}  // namespace ravlet
