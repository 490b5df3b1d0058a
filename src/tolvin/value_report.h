#pragma once
// The value report: what the local metrics of one repository show was found and later fixed.

#include <cstdint>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "metrics/baselines.h"

namespace ravlet::metrics {
class MetricsState;
struct Totals;
}

namespace ravlet {

class ScanContext;
struct Config;

struct StaleFinding {
  std::string pillar;
  std::string fingerprint;
  std::string finding;
  std::uint64_t days_unresolved = 0;
  nlohmann::json to_value() const;
};

std::vector<StaleFinding> collect_stale_findings(const metrics::PrintsMap& prints, std::uint64_t now,
                                                 const std::unordered_set<std::string>& triaged);

nlohmann::json precision_by_detector_section(const metrics::Totals& totals);
nlohmann::json mean_resolution_days_section(const metrics::DetectorStats& resolved);
nlohmann::json fix_reintroductions_section(const metrics::Totals& totals);
nlohmann::json gate_funnel_section(const metrics::Totals& totals);
// `fixed`: the fingerprint texts the ledger of the branch booked as fixed.
nlohmann::json gate_conversion_section(const std::set<std::string>& blocked, const std::set<std::string>& open,
                                       const std::set<std::string>& fixed, bool has_baseline);
nlohmann::json search_health_section(const metrics::Totals& totals);
nlohmann::json self_health_section(const metrics::Totals& totals);
nlohmann::json config_pressure_section(const metrics::Totals& totals, const Config& config);
// `boundaries_logged`: a scan that the event log still holds reported a boundary finding.
nlohmann::json calibration_section(const metrics::Totals& totals, const Config& config, bool boundaries_logged);

// Never fails; flushes the state's pending events first.
nlohmann::json build_value_report(metrics::MetricsState& state, const ScanContext& context);

}  // namespace ravlet
