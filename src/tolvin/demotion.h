#pragma once
// Findings of detectors that the root's history shows to be imprecise go last.

#include <string>

namespace ravlet {

struct AnalysisReport;
class ScanContext;
namespace metrics {
class MetricsState;
}

// Moves the findings of low-precision detectors behind the others in each list, keeping the
// order within both groups. Changes no count. Never fails the scan. The set of low-precision
// detectors is kept in `state` per root once computed; without a state it is computed each time.
void demote_noisy_detectors(const ScanContext& context, metrics::MetricsState* state, AnalysisReport& report);

}  // namespace ravlet
