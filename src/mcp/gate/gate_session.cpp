#include "mcp/gate/gate_session.h"

#include <set>
#include <utility>

#include "metrics/event_log.h"
#include "metrics/identity.h"
#include "reporter/report_walk.h"
#include "scan_context/scan_context.h"

namespace ravlet::mcp {

std::optional<std::vector<std::string>> session_blocked_fingerprints(const metrics::Event& event,
                                                                     const std::optional<std::string>& session) {
  const auto* block = std::get_if<metrics::GateBlockEvent>(&event.data);
  if (block == nullptr || block->scope != session) return std::nullopt;
  return block->fingerprints;
}

std::uint64_t count_unblocked_findings(const std::string& root, const std::optional<std::string>& session,
                                       AnalysisReport& report) {
  std::set<std::string> blocked;
  for (const metrics::Event& event : metrics::read_events(root)) {
    if (auto prints = session_blocked_fingerprints(event, session)) blocked.insert(prints->begin(), prints->end());
  }
  if (!blocked.empty()) {
    retain(report, [&](const auto&, const FindingIdentity& identity) {
      return !blocked.contains(metrics::fingerprint_text(identity.fingerprint));
    });
  }
  return count_findings(report);
}

metrics::HistoryMap branch_fix_history(const ScanContext& context) {
  std::optional<std::string> branch = context.branch().get();
  if (!branch) return {};
  return metrics::previous_branch_history(context.root(), *branch);
}

std::vector<std::string> regressed_finding_labels(const metrics::HistoryMap& history, const IdentitiesByPillar& shown) {
  std::vector<std::string> labels;
  if (history.empty()) return labels;
  for (const auto& [pillar, list] : shown) {
    for (const FindingIdentity& identity : list) {
      if (history.contains(metrics::fingerprint_text(identity.fingerprint))) labels.push_back(identity.label.fmt());
    }
  }
  return labels;
}

}  // namespace ravlet::mcp
