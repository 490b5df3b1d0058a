#include "mcp/hooks.h"

#include <utility>

#include "mcp/scan_runners.h"
#include "mcp/server_state.h"
#include "metrics/event_log.h"
#include "metrics/recheck.h"
#include "metrics/state.h"

namespace ravlet::mcp {
namespace {

Expected<std::optional<Json>> rescan(ServerState& state, const ScanContext& context,
                                     std::optional<std::uint64_t> threshold) {
  Expected<ScanOutcome> outcome = run_scan_full(context, state.observer(), threshold, 0);
  if (!outcome) return std::move(outcome).error();
  if (outcome->full_report.is_null()) return std::optional<Json>{};
  return std::optional<Json>{std::move(outcome->full_report)};
}

}  // namespace

void record_scan_metrics(ServerState& state, const ScanContext& context, const Json& full_report,
                         std::chrono::nanoseconds elapsed, std::optional<std::uint64_t> threshold, ScanOrigin origin) {
  // A report that could not be turned into JSON has no findings to count; recording it would
  // mark every open finding of the branch as resolved.
  if (full_report.is_null()) return;
  metrics::record_scan_metrics(state.metrics, context, full_report, elapsed, threshold,
                               origin == ScanOrigin::gate ? metrics::Origin::gate : metrics::Origin::tool);
}

void record_gate_block(ServerState& state, const ScanContext& context, const std::optional<std::string>& session,
                       const Json& report) {
  metrics::record_gate_block(state.metrics, context, session, report);
}

void flush_metrics(ServerState& state) { metrics::flush_metrics(state.metrics); }

void metrics_tick_task(ServerState& state) {
  metrics::metrics_tick_task(state.metrics, state.environment,
                             [&state](const ScanContext& context, std::optional<std::uint64_t> threshold) {
                               return rescan(state, context, threshold);
                             });
}

void final_metrics_flush_task(ServerState& state) { metrics::final_metrics_flush_task(state.metrics); }

}  // namespace ravlet::mcp
