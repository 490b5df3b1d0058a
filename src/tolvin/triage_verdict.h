#pragma once
// Recording the user's verdict on findings of the branch's last recorded scan.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "metrics/baselines.h"
#include "util/error.h"

namespace ravlet {

class ScanContext;
namespace metrics {
class MetricsState;
}

struct TriageCandidate {
  std::string fingerprint;
  std::string label;
  std::string detector;
};

// Labels of the marked findings, in baseline order.
Expected<std::vector<std::string>> triage_finding(metrics::MetricsState& state, const ScanContext& context,
                                                  const std::string& pillar, const std::string& match,
                                                  const std::string& verdict, std::optional<std::string> note);
Expected<std::vector<std::pair<std::string, std::string>>> apply_triage_verdict(
    const std::string& root, const std::string& branch, const std::string& pillar, const std::string& match,
    const std::string& verdict, std::optional<std::string> note);
std::vector<TriageCandidate> collect_triage_candidates(const std::map<std::string, metrics::AgedEntry>& prints,
                                                       const std::string& lowercased_match);
std::vector<std::pair<std::string, std::string>> collect_marked_findings(const std::vector<TriageCandidate>& candidates);

}  // namespace ravlet
