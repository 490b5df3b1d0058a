#pragma once
// Findings the user already judged: triaged in the root's triage verdicts, or accepted by the
// configuration's `accept` table.

#include <string>

namespace ravlet {

struct AnalysisReport;

// Removes triaged and accepted findings from the five lists, keeping the order of the rest.
// Totals, smell totals and the legend stay as they were. Never fails the scan.
void apply_triage_suppression(const std::string& root, AnalysisReport& report);

}  // namespace ravlet
