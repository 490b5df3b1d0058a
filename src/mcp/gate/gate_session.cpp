#include "mcp/gate/gate_session.h"

#include <set>
#include <utility>

#include "diff/git.h"
#include "mcp/scans/scan_runners.h"
#include "mcp/scans/server_metrics.h"
#include "metrics/event_log.h"
#include "metrics/identity.h"
#include "reporter/report_walk.h"
#include "scan_context/scan_context.h"

namespace ravlet::mcp {
namespace {

// The first commit id the event log keeps as the session's start.
std::optional<std::string> kept_session_start(const std::string& root, const std::string& session) {
  for (const metrics::Event& event : metrics::read_events(root)) {
    const auto* start = std::get_if<metrics::GateSessionEvent>(&event.data);
    if (start != nullptr && start->scope == session && is_object_id(start->start)) return start->start;
  }
  return std::nullopt;
}

}  // namespace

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

SessionStart::SessionStart(ServerScans& scans, const ScanContext& context, const std::optional<std::string>& session)
    : scans_(scans), context_(context), session_(session) {}

const std::optional<std::string>& SessionStart::start() {
  if (looked_up_ || !session_) return start_;
  looked_up_ = true;
  start_ = kept_session_start(context_.root(), *session_);
  kept_ = start_.has_value();
  if (!start_) {
    // This call is the session's first: its work starts at HEAD.
    start_ = head_commit(context_.root(), context_.git_time());
    if (start_) kept_ = record_gate_session_start(scans_, context_, *session_, *start_);
  }
  return start_;
}

Expected<WorkingTreeChanges> SessionStart::changed_lines() {
  const std::optional<std::string>& commit = start();
  if (commit && kept_) {
    Expected<DiffScope> lines =
        diff_against_commit(context_.root(), *commit, context_.kept_git_answers(), context_.git_time());
    if (lines) return WorkingTreeChanges{std::move(*lines), true};
  }
  Expected<DiffScope> lines = changed_lines_against_head(context_);
  if (!lines) return std::move(lines).error();
  return WorkingTreeChanges{std::move(*lines), false};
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
