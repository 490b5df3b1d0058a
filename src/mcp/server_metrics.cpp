/*
 * Forwards the server's metrics calls to the metrics library, filling in the pieces it needs from
 * `ServerState`: the metrics state, the environment, what is kept between scans, and the server's
 * scan observer. Scan recording is skipped when the outcome carries no whole-report identities.
 * The periodic tick is given a rescan callback, so the metrics layer can run full scans through
 * the server's observer.
 */
#include "mcp/server_metrics.h"

#include <utility>

#include "mcp/server_state.h"
#include "mcp/tools/scan_runners.h"
#include "metrics/event_log.h"
#include "metrics/recheck.h"
#include "metrics/state.h"

namespace ravlet::mcp {
namespace {

// Errors from the full scan are passed through. A scan that produced no whole-report identities
// yields an empty optional.
Expected<std::optional<IdentitiesByPillar>> rescan(ServerState& state, const ScanContext& context,
                                                   std::optional<std::uint64_t> threshold) {
  Expected<ScanOutcome> outcome = run_scan_full(context, state.observer(), threshold, 0);
  if (!outcome) return std::move(outcome).error();
  return std::move(outcome->full_report);
}

}  // namespace

void record_scan_metrics(ServerState& state, const ScanContext& context, const ScanOutcome& outcome,
                         std::optional<std::uint64_t> threshold, ScanOrigin origin) {
  // Without the whole report's findings, recording would mark every open finding of the branch
  // as resolved.
  if (!outcome.full_report) return;
  // The scan size is taken from the scoped report's metadata: analyzed files and source lines.
  const ScanMeta& meta = outcome.report.meta;
  // Maps the server's scan origin onto the metrics library's origin enum, one to one.
  metrics::record_scan_metrics(state.metrics, context, *outcome.full_report,
                               metrics::ScanSize{meta.analyzed_files, meta.source_lines}, outcome.elapsed, threshold,
                               origin == ScanOrigin::gate ? metrics::Origin::gate : metrics::Origin::tool);
}

void record_gate_block(ServerState& state, const ScanContext& context, const std::optional<std::string>& session,
                       const IdentitiesByPillar& shown) {
  metrics::record_gate_block(state.metrics, context, session, shown);
}

void flush_metrics(ServerState& state) { metrics::flush_metrics(state.metrics); }

void metrics_tick_task(ServerState& state) {
  metrics::metrics_tick_task(state.metrics, state.environment, &state.kept,
                             [&state](const ScanContext& context, std::optional<std::uint64_t> threshold) {
                               return rescan(state, context, threshold);
                             });
}

void final_metrics_flush_task(ServerState& state) { metrics::final_metrics_flush_task(state.metrics); }

}  // namespace ravlet::mcp
