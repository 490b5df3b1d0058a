#pragma once
// What the gate remembers of an agent session through the local metrics store: the findings it
// has already blocked on in this session and the commit the session's work started from (from
// the event log, so the memory outlives the server), and the findings that had been fixed on
// the current branch before.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "findings/finding_identity.h"
#include "mcp/gate/agent_scope.h"
#include "metrics/baselines.h"
#include "metrics/event.h"

namespace ravlet {
struct AnalysisReport;
class ScanContext;
}

namespace ravlet::mcp {

struct ServerScans;

// The event's fingerprints when it is a gate block of `session` (absent matches only absent).
std::optional<std::vector<std::string>> session_blocked_fingerprints(const metrics::Event& event,
                                                                     const std::optional<std::string>& session);

// Drops the findings this session has already been blocked on; returns how many are left.
std::uint64_t count_unblocked_findings(const std::string& root, const std::optional<std::string>& session,
                                       AnalysisReport& report);

// The commit an agent session's work starts from: the one HEAD named at the session's first gate
// call with edits to judge (or, in a repository without a commit then, at the first call after
// one), kept in the event log of the context's root. The log is the repository's to write: only
// a commit id is taken from it. Looked up at most once.
class SessionStart {
 public:
  // `session`: the gate's "session:{}" key; without one nothing is kept.
  SessionStart(ServerScans& scans, const ScanContext& context, const std::optional<std::string>& session);

  // The lines the working tree changed since the session started; against HEAD only without a
  // kept start (no session, the metrics store switched off) or where Git cannot diff against it.
  Expected<WorkingTreeChanges> changed_lines();
  // Keeps HEAD as the session's start when none is kept yet.
  void remember() { start(); }

 private:
  const std::optional<std::string>& start();

  ServerScans& scans_;
  const ScanContext& context_;
  const std::optional<std::string>& session_;
  bool looked_up_ = false;
  std::optional<std::string> start_;
  bool kept_ = false;
};

// The findings fixed before on the context's branch; empty without a branch. Read it before the
// gate records its own scan, which takes a finding that is back out of the history.
metrics::HistoryMap branch_fix_history(const ScanContext& context);

// The labels of the shown findings that `history` says were fixed before.
std::vector<std::string> regressed_finding_labels(const metrics::HistoryMap& history, const IdentitiesByPillar& shown);

}  // namespace ravlet::mcp
