#include "mcp/hooks.h"

#include <utility>

namespace ravlet::mcp {
namespace {

MetricsHooks default_hooks() {
  MetricsHooks hooks;
  hooks.record_scan_metrics = [](const std::string&, const Json&, std::chrono::nanoseconds,
                                 std::optional<std::uint64_t>, ScanOrigin) {};
  hooks.triage_finding = [](const std::string&, const std::string&, const std::string&, const std::string&,
                            const std::optional<std::string>&) -> Expected<std::vector<std::string>> {
    return Error("the triage store is not built yet");
  };
  hooks.build_value_report = [](const std::string&) -> Expected<Json> {
    return Error("the value report is not built yet");
  };
  hooks.recheck.take_rescan_jobs = [] { return std::vector<RescanJob>{}; };
  hooks.recheck.mark_rescanned = [](const std::string&, std::uint64_t) {};
  hooks.recheck.baseline_updated = [](const std::string&, const std::string&) -> std::optional<std::uint64_t> {
    return std::nullopt;
  };
  hooks.recheck.compare_and_save = [](const std::string&, const std::string&, std::uint64_t, const Json&,
                                      std::uint64_t) -> Expected<RecheckStore::Saved> {
    return RecheckStore::Saved::no_baseline;
  };
  hooks.flush_metrics = [] {};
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

}  // namespace

const MetricsHooks& metrics_hooks() { return installed(); }

void install_metrics_hooks(MetricsHooks hooks) {
  MetricsHooks& target = installed();
  take_if_set(target.record_scan_metrics, hooks.record_scan_metrics);
  take_if_set(target.triage_finding, hooks.triage_finding);
  take_if_set(target.build_value_report, hooks.build_value_report);
  take_if_set(target.flush_metrics, hooks.flush_metrics);
  if (hooks.recheck.take_rescan_jobs) target.recheck = std::move(hooks.recheck);
}

void metrics_tick_task() {
  auto_rescan_pending_repos(metrics_hooks().recheck);
  metrics_hooks().flush_metrics();
}

void final_metrics_flush_task() { metrics_hooks().flush_metrics(); }

}  // namespace ravlet::mcp
