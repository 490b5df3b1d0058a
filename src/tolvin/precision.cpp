/*
 * Judges a detector noisy when its fixes and debt verdicts make under half of its fixes, debt and
 * false-positive verdicts together, and collects every such detector.
 */
#include "tolvin/precision.h"

#include "metrics/totals.h"

namespace ravlet {

std::uint64_t verdict_count(const metrics::Totals& totals, std::string_view verdict, std::string_view detector) {
  auto it = totals.outcomes.find({std::string(verdict), std::string(detector)});
  return it == totals.outcomes.end() ? 0 : it->second;
}

bool detector_has_low_precision(const metrics::Totals& totals, const std::string& detector) {
  auto resolved_it = totals.resolved_by_detector.find(detector);
  std::uint64_t resolved = resolved_it == totals.resolved_by_detector.end() ? 0 : resolved_it->second.count;
  std::uint64_t debt = verdict_count(totals, "debt", detector);
  std::uint64_t false_positive = verdict_count(totals, "false_positive", detector);
  std::uint64_t total = resolved + debt + false_positive;
  // Under four outcomes say too little: one dismissal alone never makes a detector noisy.
  if (total < 4) return false;
  // For example 1 fix, 1 debt and 3 false positives give 2/5 = 0.4, noisy; 2 of 4 gives exactly
  // 0.5, not noisy.
  return static_cast<double>(resolved + debt) / static_cast<double>(total) < 0.5;
}

std::set<std::string> low_precision_detectors(const metrics::Totals& totals) {
  std::set<std::string> candidates;
  for (const auto& [detector, resolved] : totals.resolved_by_detector) candidates.insert(detector);
  for (const auto& [key, count] : totals.outcomes) candidates.insert(key.second);
  std::set<std::string> noisy;
  for (const std::string& detector : candidates)
    if (detector_has_low_precision(totals, detector)) noisy.insert(detector);
  return noisy;
}

}  // namespace ravlet
