#include "mcp/hooks.h"

#include <utility>

#include "mcp/scan_runners.h"
#include "metrics/event_log.h"
#include "metrics/recheck.h"
#include "metrics/state.h"
#include "pipeline/pending_scan.h"
#include "tolvin/report.h"
#include "tolvin/triage.h"

namespace ravlet::mcp {
namespace {

MetricsHooks default_hooks() {
  MetricsHooks hooks;
  hooks.record_scan_metrics = [](const std::string& root, const Json& report, std::chrono::nanoseconds elapsed,
                                 std::optional<std::uint64_t> threshold, ScanOrigin origin) {
    // A report that could not be turned into JSON has nothing the store could count.
    if (report.is_null()) return;
    metrics::record_scan_metrics(root, report, elapsed, threshold,
                                 origin == ScanOrigin::gate ? metrics::Origin::gate : metrics::Origin::tool);
  };
  hooks.triage_finding = [](const std::string& root, const std::string& pillar, const std::string& match,
                            const std::string& verdict,
                            const std::optional<std::string>& note) -> Expected<std::vector<std::string>> {
    return ravlet::triage_finding(root, pillar, match, verdict, note);
  };
  hooks.build_value_report = [](const std::string& root) -> Expected<Json> {
    return ravlet::build_value_report(root);
  };
  hooks.record_gate_block = [](const std::string& root, const std::optional<std::string>& session,
                               const Json& report) { metrics::record_gate_block(root, session, report); };
  hooks.flush_metrics = [] { metrics::flush_metrics(); };
  return hooks;
}

MetricsHooks& installed() {
  static MetricsHooks hooks = default_hooks();
  return hooks;
}

template <typename Hook>
void take_if_set(Hook& target, Hook& given) {
  if (given) target = std::move(given);
}

Expected<std::optional<Json>> rescan(const std::string& root, std::optional<std::uint64_t> threshold) {
  Expected<ScanOutcome> outcome = run_scan_full(root, threshold, 0);
  if (!outcome) return std::move(outcome).error();
  if (outcome->full_report.is_null()) return std::optional<Json>{};
  return std::optional<Json>{std::move(outcome->full_report)};
}

}  // namespace

const MetricsHooks& metrics_hooks() { return installed(); }

void install_metrics_hooks(MetricsHooks hooks) {
  MetricsHooks& target = installed();
  take_if_set(target.record_scan_metrics, hooks.record_scan_metrics);
  take_if_set(target.triage_finding, hooks.triage_finding);
  take_if_set(target.build_value_report, hooks.build_value_report);
  take_if_set(target.record_gate_block, hooks.record_gate_block);
  take_if_set(target.flush_metrics, hooks.flush_metrics);
}

void install_pending_scan_recorder() {
  set_pending_scan_recorder([](const std::string& root, PendingScan scan) {
    metrics::PendingScan pending;
    pending.branch = std::move(scan.branch);
    pending.config_hash = scan.config_hash;
    pending.fingerprints.insert(scan.fingerprints.begin(), scan.fingerprints.end());
    pending.version = scan.version;
    metrics::MetricsState::set_pending_scan(root, std::move(pending));
  });
}

void metrics_tick_task() {
  metrics::auto_rescan_pending_repos(rescan);
  metrics_hooks().flush_metrics();
}

void final_metrics_flush_task() { metrics_hooks().flush_metrics(); }

}  // namespace ravlet::mcp
