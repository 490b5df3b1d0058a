#pragma once
// Findings of detectors that the root's history shows to be imprecise go last.

#include <string>

namespace ravlet {

struct AnalysisReport;

// Moves the findings of low-precision detectors behind the others in each list, keeping the
// order within both groups. Changes no count. Never fails the scan.
void demote_noisy_detectors(const std::string& root, AnalysisReport& report);

}  // namespace ravlet
