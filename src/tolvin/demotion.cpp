#include "tolvin/demotion.h"

#include <nlohmann/json.hpp>

#include "metrics/event_log.h"
#include "metrics/state.h"
#include "reporter/report.h"
#include "scan_context/scan_context.h"
#include "tolvin/precision.h"

namespace ravlet {
namespace {

template <typename Finding>
void demote_section(std::vector<Finding>& section, const std::vector<metrics::FindingIdentity>* identities,
                    const std::set<std::string>& noisy) {
  if (identities == nullptr) return;
  std::vector<Finding> kept, demoted;
  for (std::size_t i = 0; i < section.size(); ++i) {
    bool is_noisy = i < identities->size() && noisy.contains((*identities)[i].detector.fmt());
    (is_noisy ? demoted : kept).push_back(std::move(section[i]));
  }
  for (Finding& finding : demoted) kept.push_back(std::move(finding));
  section = std::move(kept);
}

}  // namespace

void demote_noisy_detectors(const ScanContext& context, metrics::MetricsState* state, AnalysisReport& report) {
  const std::string& root = context.root();
  const auto compute = [&] { return low_precision_detectors(metrics::load_totals(root)); };
  std::set<std::string> noisy = state ? state->noisy_detectors(root, compute) : compute();
  if (noisy.empty()) return;
  auto value = report.to_json_value();
  if (!value) return;
  metrics::IdentitiesByPillar identities = metrics::finding_identities_by_pillar(*value);
  auto list = [&](metrics::Pillar pillar) {
    auto it = identities.find(pillar);
    return it == identities.end() ? nullptr : &it->second;
  };
  using metrics::Pillar;
  demote_section(report.cycles, list(Pillar::cycles), noisy);
  demote_section(report.dead_code, list(Pillar::dead_code), noisy);
  demote_section(report.boundaries, list(Pillar::boundaries), noisy);
  demote_section(report.duplication, list(Pillar::duplication), noisy);
  demote_section(report.smells, list(Pillar::smells), noisy);
}

}  // namespace ravlet
