#include "tolvin/triage_suppression.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "config/load.h"
#include "metrics/json_text.h"
#include "metrics/triage.h"
#include "reporter/report.h"
#include "util/filesystem_path.h"

namespace ravlet {
namespace {

const std::vector<std::string>* rule_for(const AcceptRules& accept, std::string_view key) {
  auto it = std::find_if(accept.begin(), accept.end(), [&](const auto& rule) { return rule.first == key; });
  return it == accept.end() ? nullptr : &it->second;
}

bool any_occurs(const std::vector<std::string>* substrings, const std::string& label) {
  if (substrings == nullptr) return false;
  return std::any_of(substrings->begin(), substrings->end(),
                     [&](const std::string& part) { return label.find(part) != std::string::npos; });
}

template <typename Finding>
void retain_unsuppressed_findings(std::vector<Finding>& section, const std::vector<metrics::FindingIdentity>& identities,
                                  std::string_view pillar, const std::unordered_set<std::string>& triaged,
                                  const AcceptRules& accept) {
  std::vector<Finding> kept;
  kept.reserve(section.size());
  for (std::size_t i = 0; i < section.size(); ++i) {
    if (i < identities.size() && is_suppressed(triaged, accept, identities[i], pillar)) continue;
    kept.push_back(std::move(section[i]));
  }
  section = std::move(kept);
}

}  // namespace

FindingKey finding_key_record(const metrics::FindingIdentity& finding) {
  return FindingKey{metrics::fingerprint_text(finding.fingerprint), finding.label.fmt(), finding.detector.fmt()};
}

bool is_suppressed(const std::unordered_set<std::string>& triaged, const AcceptRules& accept,
                   const metrics::FindingIdentity& finding, std::string_view pillar) {
  FindingKey key = finding_key_record(finding);
  if (triaged.contains(key.fingerprint)) return true;
  if (any_occurs(rule_for(accept, pillar), key.label)) return true;
  return any_occurs(rule_for(accept, key.detector), key.label);
}

void apply_triage_suppression(const std::string& root, AnalysisReport& report) {
  metrics::VerdictMap verdicts = metrics::load_triage(root);
  AcceptRules accept;
  if (auto config = try_load_config(path_from_utf8(root))) accept = std::move(config->accept);
  if (verdicts.empty() && accept.empty()) return;
  std::unordered_set<std::string> triaged;
  for (const auto& [print, verdict] : verdicts) triaged.insert(print);
  auto value = report.to_json_value();
  if (!value) return;
  metrics::IdentitiesByPillar identities = metrics::finding_identities_by_pillar(*value);
  using metrics::Pillar;
  retain_unsuppressed_findings(report.cycles, identities[Pillar::cycles], "cycles", triaged, accept);
  retain_unsuppressed_findings(report.dead_code, identities[Pillar::dead_code], "dead_code", triaged, accept);
  retain_unsuppressed_findings(report.boundaries, identities[Pillar::boundaries], "boundaries", triaged, accept);
  retain_unsuppressed_findings(report.duplication, identities[Pillar::duplication], "duplication", triaged, accept);
  retain_unsuppressed_findings(report.smells, identities[Pillar::smells], "smells", triaged, accept);
}

}  // namespace ravlet
