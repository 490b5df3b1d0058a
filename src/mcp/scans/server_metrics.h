#pragma once
// The server's calls into the local metrics store, in one place so that the tools and the gate
// stay free of the store's types.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "findings/finding_identity.h"
#include "metrics/baselines.h"

namespace ravlet {
class ScanContext;
}

namespace ravlet::mcp {

struct ScanOutcome;
struct ServerScans;

enum class ScanOrigin { tool, gate };

// Records an agent's scan: the context's root, the identities of the whole report before limit
// and scope, the scan's size and duration, and the threshold override. An outcome without them
// records nothing. Never fails its caller. Gives the fixes the branch's ledger held before the
// scan, which the gate names where a finding it shows has come back, as the scan's booking read
// them; nothing where no booking read the ledger, which then stands as last written.
std::optional<metrics::HistoryMap> record_scan_metrics(ServerScans& scans, const ScanContext& context,
                                                       const ScanOutcome& outcome,
                                                       std::optional<std::uint64_t> threshold, ScanOrigin origin);
// The fixes the context's branch holds now, read only, as a booking reads them (a branch not
// scanned yet holds those of the branch it came from): with the store switched off, or its lock
// not taken, the ledger stays as last written, and a fix it holds is one still.
metrics::HistoryMap ledger_fixes(const ScanContext& context);

// Records that the gate blocked a stop: the root, the gate's session key and the findings shown.
void record_gate_block(ServerScans& scans, const ScanContext& context, const std::optional<std::string>& session,
                       const IdentitiesByPillar& shown);
// Keeps the commit an agent session's work starts from in `repository` (none: the context's own)
// under the gate's session key; false when the metrics store is switched off. Written with the
// call's other records: the caller flushes before the session's next call.
bool record_gate_session_start(ServerScans& scans, const ScanContext& context, const std::string& session,
                               const std::string& commit, const std::optional<std::string>& repository);
// Writes the pending events now.
void flush_metrics(ServerScans& scans);

// Every 30 seconds while serving: the store's background re-check, then the flush.
void metrics_tick_task(ServerScans& scans);
// Once at shutdown.
void final_metrics_flush_task(ServerScans& scans);

}  // namespace ravlet::mcp
