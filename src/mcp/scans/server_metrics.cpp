/*
 * Connects a server's scans to the metrics store held in ServerScans. It records a scan's
 * whole-report identities and size, a gate block and the start of a gate session, and it flushes
 * pending events. The periodic tick gets the store, the environment and the kept state of
 * ServerScans. It also gets a rescan callback that runs a full, unlimited scan of a context with
 * the server's observer and returns only the identities of the whole report.
 */
#include "mcp/scans/server_metrics.h"

#include <utility>

#include "mcp/scans/scan_runners.h"
#include "mcp/scans/server_scans.h"
#include "metrics/booking.h"
#include "metrics/event_log.h"
#include "metrics/recheck.h"
#include "metrics/state.h"
#include "scan_context/scan_context.h"

namespace ravlet::mcp {
namespace {

Expected<std::optional<IdentitiesByPillar>> rescan(ServerScans& scans, const ScanContext& context,
                                                   std::optional<std::uint64_t> threshold) {
  // Limit 0 and the default WholeReport::keep, so full_report is filled whenever the scan
  // succeeds.
  Expected<ScanOutcome> outcome = run_scan_full(context, scans.observer(), threshold, 0);
  if (!outcome) return std::move(outcome).error();
  return std::move(outcome->full_report);
}

}  // namespace

std::optional<metrics::HistoryMap> record_scan_metrics(ServerScans& scans, const ScanContext& context,
                                                       const ScanOutcome& outcome,
                                                       std::optional<std::uint64_t> threshold, ScanOrigin origin) {
  // Without the whole report's findings, recording would mark every open finding of the branch
  // as resolved.
  if (!outcome.full_report) return std::nullopt;
  // The scan's size is read from the outcome's report meta, because full_report holds only
  // identities.
  const ScanMeta& meta = outcome.report.meta;
  // The server's origin maps one to one onto the store's: gate stays gate, and tool stays tool.
  const metrics::Origin recorded_as = origin == ScanOrigin::gate ? metrics::Origin::gate : metrics::Origin::tool;
  // Returns the store's history map unchanged; nullopt only when there was no whole report to
  // record.
  return metrics::record_scan_metrics(scans.metrics, context, *outcome.full_report,
                                      metrics::ScanSize{meta.analyzed_files, meta.source_lines}, outcome.elapsed,
                                      threshold, recorded_as);
}

metrics::HistoryMap ledger_fixes(const ScanContext& context) { return metrics::branch_fixes(context); }

void record_gate_block(ServerScans& scans, const ScanContext& context, const std::optional<std::string>& session,
                       const IdentitiesByPillar& shown) {
  metrics::record_gate_block(scans.metrics, context, session, shown);
}

bool record_gate_session_start(ServerScans& scans, const ScanContext& context, const std::string& session,
                               const std::string& commit, const std::optional<std::string>& repository) {
  // The store's boolean answer is passed on as it is.
  return metrics::record_gate_session(scans.metrics, context, session, commit, repository);
}

void flush_metrics(ServerScans& scans) { metrics::flush_metrics(scans.metrics); }

void metrics_tick_task(ServerScans& scans) {
  metrics::metrics_tick_task(scans.metrics, scans.environment, &scans.kept,
                             [&scans](const ScanContext& context, std::optional<std::uint64_t> threshold) {
                               return rescan(scans, context, threshold);
                             });
}

void final_metrics_flush_task(ServerScans& scans) { metrics::final_metrics_flush_task(scans.metrics); }

}  // namespace ravlet::mcp
