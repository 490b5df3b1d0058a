/*
 * Forwards the server's metrics calls to the metrics store, translating the server's types into
 * the store's. Scan outcomes become scan sizes and origins, and the pipeline's pending scans
 * become the store's pending-scan records. The background tick is given a rescan callback that
 * runs a full, unlimited scan of a root and hands back only the whole report's identities.
 */
#include "mcp/hooks.h"

#include <utility>

#include "mcp/scan_runners.h"
#include "metrics/event_log.h"
#include "metrics/recheck.h"
#include "metrics/state.h"
#include "pipeline/pending_scan.h"

namespace ravlet::mcp {
namespace {

Expected<std::optional<IdentitiesByPillar>> rescan(const std::string& root, std::optional<std::uint64_t> threshold) {
  // Limit 0 keeps every finding; only full_report is handed back.
  Expected<ScanOutcome> outcome = run_scan_full(root, threshold, 0);
  if (!outcome) return std::move(outcome).error();
  return std::move(outcome->full_report);
}

}  // namespace

void record_scan_metrics(const std::string& root, const ScanOutcome& outcome, std::optional<std::uint64_t> threshold,
                         ScanOrigin origin) {
  // Without the whole report's findings, recording would mark every open finding of the branch
  // as resolved.
  if (!outcome.full_report) return;
  // The size comes from the outcome's report meta, while the findings recorded are those of
  // full_report.
  const ScanMeta& meta = outcome.report.meta;
  metrics::record_scan_metrics(root, *outcome.full_report, metrics::ScanSize{meta.analyzed_files, meta.source_lines},
                               outcome.elapsed, threshold,
                               origin == ScanOrigin::gate ? metrics::Origin::gate : metrics::Origin::tool);
}

void record_gate_block(const std::string& root, const std::optional<std::string>& session,
                       const IdentitiesByPillar& shown) {
  metrics::record_gate_block(root, session, shown);
}

void flush_metrics() { metrics::flush_metrics(); }

void install_pending_scan_recorder() {
  set_pending_scan_recorder([](const std::string& root, PendingScan scan) {
    // The pipeline's pending scan is moved field by field into the store's record and stored under
    // the root.
    metrics::PendingScan pending;
    pending.branch = std::move(scan.branch);
    pending.config_hash = scan.config_hash;
    pending.fingerprints.insert(scan.fingerprints.begin(), scan.fingerprints.end());
    pending.version = scan.version;
    metrics::MetricsState::set_pending_scan(root, std::move(pending));
  });
}

void metrics_tick_task() { metrics::metrics_tick_task(rescan); }

void final_metrics_flush_task() { metrics::final_metrics_flush_task(); }

}  // namespace ravlet::mcp
