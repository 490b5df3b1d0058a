/*
 * Works out which findings of a report the gate has already shown to the agent in a block during
 * the same session. It reads the event log's gate-block events and matches their fingerprints
 * against identities derived from the report's JSON. count_unblocked_findings removes the matches
 * from the report in place, pillar by pillar, and counts what is left. The regressed-label
 * functions instead list findings whose fingerprints appear in a branch's previous history.
 */
#include "mcp/gate_session.h"

#include <set>
#include <utility>

#include "metrics/event_log.h"
#include "metrics/identity.h"
#include "metrics/json_text.h"
#include "reporter/report.h"
#include "scan_context/scan_context.h"

namespace ravlet::mcp {
namespace {

using BlockedSet = std::set<std::string>;

// Pairs the i-th finding with the i-th identity of its pillar, so it relies on both following the
// report's order; kept findings keep their order.
template <typename Finding>
void drop_blocked(std::vector<Finding>& findings, const std::vector<metrics::FindingIdentity>& identities,
                  const BlockedSet& blocked) {
  std::vector<Finding> kept;
  kept.reserve(findings.size());
  for (std::size_t i = 0; i < findings.size(); ++i) {
    // A finding without an identity cannot have been shown in a block.
    const bool shown = i < identities.size() && blocked.contains(metrics::fingerprint_text(identities[i].fingerprint));
    if (!shown) kept.push_back(std::move(findings[i]));
  }
  findings = std::move(kept);
}

std::uint64_t finding_count(const AnalysisReport& report) {
  return report.cycles.size() + report.dead_code.size() + report.boundaries.size() + report.duplication.size() +
         report.smells.size();
}

}  // namespace

std::optional<std::vector<std::string>> session_blocked_fingerprints(const metrics::Event& event,
                                                                     const std::optional<std::string>& session) {
  const auto* block = std::get_if<metrics::GateBlockEvent>(&event.data);
  // Only gate-block events count, and only when their scope equals the session exactly; a missing
  // session matches only blocks recorded without a scope.
  if (block == nullptr || block->scope != session) return std::nullopt;
  return block->fingerprints;
}

std::uint64_t count_unblocked_findings(const std::string& root, const std::optional<std::string>& session,
                                       AnalysisReport& report) {
  BlockedSet blocked;
  // Fingerprints from every matching block in the log are merged, so a finding blocked in any
  // earlier turn of the session is dropped.
  for (const metrics::Event& event : metrics::read_events(root)) {
    if (auto prints = session_blocked_fingerprints(event, session)) blocked.insert(prints->begin(), prints->end());
  }
  // With nothing blocked, or when the report cannot become JSON, the report is left untouched and
  // its full count is returned.
  if (blocked.empty()) return finding_count(report);
  Expected<Json> json = report.to_json_value();
  if (!json) return finding_count(report);
  metrics::IdentitiesByPillar identities = metrics::finding_identities_by_pillar(*json);
  auto of = [&](metrics::Pillar pillar) -> const std::vector<metrics::FindingIdentity>& { return identities[pillar]; };
  drop_blocked(report.cycles, of(metrics::Pillar::cycles), blocked);
  drop_blocked(report.dead_code, of(metrics::Pillar::dead_code), blocked);
  drop_blocked(report.boundaries, of(metrics::Pillar::boundaries), blocked);
  drop_blocked(report.duplication, of(metrics::Pillar::duplication), blocked);
  drop_blocked(report.smells, of(metrics::Pillar::smells), blocked);
  // Rebuilt after the drops, since findings have left the report.
  rebuild_legend(report);
  return finding_count(report);
}

std::vector<std::string> regressed_labels_in_history(const metrics::HistoryMap& history, const Json& report) {
  std::vector<std::string> labels;
  // An empty history can match nothing, so the report's identities are not computed.
  if (history.empty()) return labels;
  for (const auto& [pillar, list] : metrics::finding_identities_by_pillar(report)) {
    for (const metrics::FindingIdentity& identity : list) {
      // A finding counts as regressed when its fingerprint is a key of the history; each matching
      // identity adds its label.
      if (history.contains(metrics::fingerprint_text(identity.fingerprint))) labels.push_back(identity.label.fmt());
    }
  }
  return labels;
}

std::vector<std::string> regressed_finding_labels(const ScanContext& context, const Json& report) {
  std::optional<std::string> branch = context.branch().get();
  // Without a known branch there is no previous history, so nothing counts as regressed.
  if (!branch) return {};
  return regressed_labels_in_history(metrics::previous_branch_history(context.root(), *branch), report);
}

}  // namespace ravlet::mcp
