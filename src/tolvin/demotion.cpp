#include "tolvin/demotion.h"

#include <set>

#include "metrics/event_log.h"
#include "metrics/state.h"
#include "reporter/report_walk.h"
#include "tolvin/precision.h"

namespace ravlet {

void demote_noisy_detectors(const std::string& root, AnalysisReport& report) {
  std::set<std::string> noisy = metrics::MetricsState::noisy_detectors(
      root, [&] { return low_precision_detectors(metrics::load_totals(root)); });
  if (noisy.empty()) return;
  move_behind(report, [&](const auto&, const FindingIdentity& identity) {
    return noisy.contains(identity.detector.fmt());
  });
}

}  // namespace ravlet
