#pragma once
// Finding identities read from the JSON form of a report, and the fingerprint as the metrics files
// keep it. The identity itself is computed from the key texts in findings/finding_identity, which
// the typed findings use as well.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "findings/finding_identity.h"

namespace ravlet::metrics {

FindingIdentity label_cycle_finding(const nlohmann::json& finding);
FindingIdentity label_dead_code_finding(const nlohmann::json& finding);
FindingIdentity label_boundary_finding(const nlohmann::json& finding);
FindingIdentity label_duplication_finding(const nlohmann::json& finding);
FindingIdentity label_smell_finding(const nlohmann::json& finding);

using LabelBuilder = FindingIdentity (*)(const nlohmann::json&);
struct PillarEntry {
  std::string_view name;
  Pillar pillar;
  LabelBuilder builder;
};
extern const std::array<PillarEntry, 5> PILLAR_TABLE;

// All five pillars, each in report order; sections that are missing or not arrays give empty lists.
IdentitiesByPillar finding_identities_by_pillar(const nlohmann::json& report);
// Detector key to its number of findings, in byte order of the keys.
std::map<std::string, std::uint64_t> count_by_detector(const IdentitiesByPillar& identities);
std::map<std::string, std::uint64_t> count_reported_by_detector(const nlohmann::json& report);

std::vector<std::string_view> collect_json_strings(const nlohmann::json& array);
std::vector<std::string_view> collect_occurrence_texts(const nlohmann::json& array);

// The fingerprint as stored: lowercase hexadecimal, no prefix, no leading zeros.
std::string fingerprint_text(std::uint64_t fingerprint);

}  // namespace ravlet::metrics
