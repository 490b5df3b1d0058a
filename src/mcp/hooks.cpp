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
  hooks.metrics_tick = [] {};
  hooks.final_metrics_flush = [] {};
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
  take_if_set(target.metrics_tick, hooks.metrics_tick);
  take_if_set(target.final_metrics_flush, hooks.final_metrics_flush);
}

}  // namespace ravlet::mcp
