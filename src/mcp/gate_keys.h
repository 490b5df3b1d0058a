#pragma once
// Readable identity keys of findings for the gate's repeat limit: kind, file, lines and names,
// so that the same finding at the same place is recognised across an agent's turns and a
// finding that moves to other lines counts as new.

#include <string>
#include <unordered_set>

#include "findings/records.h"

namespace ravlet {
struct AnalysisReport;
}

namespace ravlet::mcp {

std::string cycle_finding_key(const CycleFinding& finding);
std::string dead_code_finding_key(const DeadCodeFinding& finding);
std::string boundary_finding_key(const BoundaryViolation& finding);
std::string duplication_finding_key(const CloneGroup& finding);
std::string smell_finding_key(const SmellFinding& finding);

// The keys of every finding of the report; findings that share a key give one element.
std::unordered_set<std::string> collect_report_keys(const AnalysisReport& report);

}  // namespace ravlet::mcp
