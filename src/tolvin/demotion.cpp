/*
 * Finds the root's noisy detectors from its stored totals, through the state's per-root copy when
 * one is given, and moves their findings behind the rest.
 */
#include "tolvin/demotion.h"

#include <set>

#include "metrics/event_log.h"
#include "metrics/state.h"
#include "reporter/report_walk.h"
#include "scan_context/scan_context.h"
#include "tolvin/precision.h"

namespace ravlet {

void demote_noisy_detectors(const ScanContext& context, metrics::MetricsState* state, AnalysisReport& report) {
  const std::string& root = context.root();
  const auto compute = [&] { return low_precision_detectors(metrics::load_totals(root)); };
  std::set<std::string> noisy = state ? state->noisy_detectors(root, compute) : compute();
  if (noisy.empty()) return;
  move_behind(report, [&](const auto&, const FindingIdentity& identity) {
    // Compared by formatted name, as the totals name detectors.
    return noisy.contains(identity.detector.fmt());
  });
}

}  // namespace ravlet
