#pragma once
// What the gate remembers of an agent session through the local metrics store: the findings it
// has already blocked on in this session (from the event log, so the memory outlives the
// server), and the findings that had been fixed on the current branch before.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "findings/finding_identity.h"
#include "metrics/baselines.h"
#include "metrics/event.h"

namespace ravlet {
struct AnalysisReport;
class ScanContext;
}

namespace ravlet::mcp {

// The event's fingerprints when it is a gate block of `session` (absent matches only absent).
std::optional<std::vector<std::string>> session_blocked_fingerprints(const metrics::Event& event,
                                                                     const std::optional<std::string>& session);

// Drops the findings this session has already been blocked on; returns how many are left.
std::uint64_t count_unblocked_findings(const std::string& root, const std::optional<std::string>& session,
                                       AnalysisReport& report);

// The findings fixed before on the context's branch; empty without a branch. Read it before the
// gate records its own scan, which takes a finding that is back out of the history.
metrics::HistoryMap branch_fix_history(const ScanContext& context);

// The labels of the shown findings that `history` says were fixed before.
std::vector<std::string> regressed_finding_labels(const metrics::HistoryMap& history, const IdentitiesByPillar& shown);

}  // namespace ravlet::mcp
