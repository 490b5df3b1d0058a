#pragma once
// Recording the user's verdict on findings: those the branch's last recorded scan reported, those
// a scan of the repository finds now, and, to withdraw them, those that verdicts hide.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tolvin/triage_suppression.h"
#include "util/error.h"

namespace ravlet {

class ScanContext;
namespace metrics {
class MetricsState;
}

// The findings of a scan of the root run for the call, judged before anything was suppressed;
// nothing when the scan failed, and then only the baseline and the stored verdicts are known.
using TriageScan = std::function<std::optional<JudgedFindings>()>;

// Labels of the marked findings, in fingerprint order; a "clear" adds the labels of the verdicts
// of earlier versions it withdrew. `scan` runs once the request is known to be well formed.
Expected<std::vector<std::string>> triage_finding(metrics::MetricsState& state, const ScanContext& context,
                                                  const TriageScan& scan, const std::string& pillar,
                                                  const std::string& match, const std::string& verdict,
                                                  std::optional<std::string> note);
// One finding a request named, and what became of the verdicts on it.
struct MarkedFinding {
  std::string label;
  std::string detector;  // empty for a verdict an earlier version stored that names no known finding
  // The request's verdict is new to the finding (not the one it had).
  bool given = false;
  // The verdicts the finding had that the request took back, and the detector each is counted under.
  std::vector<std::pair<std::string, std::string>> withdrawn;
};

// `match` is read as `read_finding_text` reads it, and also as typed.
Expected<std::vector<MarkedFinding>> apply_triage_verdict(
    const ScanContext& context, const std::string& branch, const TriageScan& scan, const std::string& pillar,
    const std::string& match, const std::string& verdict, std::optional<std::string> note);

}  // namespace ravlet
