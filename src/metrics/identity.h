#pragma once
// Finding identities read from the JSON form of a report, and the tagged JSON forms in which the
// metrics files keep detectors and labels. The identity itself is computed from the key texts in
// findings/finding_identity, which the typed findings use as well.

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

struct JsonNode;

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

// Tagged JSON forms ("kind" names the variant), written compactly.
void write_detector(std::string& out, const Detector& detector);
void write_label(std::string& out, const Label& label);
std::optional<Detector> read_detector(const JsonNode& node);
std::optional<Label> read_label(const JsonNode& node);

}  // namespace ravlet::metrics
