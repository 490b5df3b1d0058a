#include "metrics/identity.h"

#include <charconv>

#include <nlohmann/json.hpp>

namespace ravlet::metrics {
namespace {

std::string_view member_text(const nlohmann::json& finding, const char* key) {
  if (!finding.is_object()) return {};
  auto it = finding.find(key);
  if (it == finding.end() || !it->is_string()) return {};
  return it->get_ref<const std::string&>();
}

const nlohmann::json* member(const nlohmann::json& finding, const char* key) {
  if (!finding.is_object()) return nullptr;
  auto it = finding.find(key);
  return it == finding.end() ? nullptr : &*it;
}

}  // namespace

std::vector<std::string_view> collect_json_strings(const nlohmann::json& array) {
  std::vector<std::string_view> out;
  if (!array.is_array()) return out;
  for (const auto& element : array)
    if (element.is_string()) out.push_back(element.get_ref<const std::string&>());
  return out;
}

std::vector<std::string_view> collect_occurrence_texts(const nlohmann::json& array) {
  std::vector<std::string_view> out;
  if (!array.is_array()) return out;
  for (const auto& element : array) out.push_back(member_text(element, "file"));
  return out;
}

// The key texts read from a finding's JSON record; the identity is built as for typed findings.
FindingIdentity label_cycle_finding(const nlohmann::json& finding) {
  const nlohmann::json* modules = member(finding, "modules");
  return cycle_identity(modules == nullptr ? std::vector<std::string_view>{} : collect_json_strings(*modules));
}

FindingIdentity label_dead_code_finding(const nlohmann::json& finding) {
  return dead_code_identity(member_text(finding, "module"), member_text(finding, "symbol"),
                            member_text(finding, "kind"));
}

FindingIdentity label_boundary_finding(const nlohmann::json& finding) {
  return boundary_identity(member_text(finding, "from_module"), member_text(finding, "to_module"),
                           member_text(finding, "rule"));
}

FindingIdentity label_duplication_finding(const nlohmann::json& finding) {
  const nlohmann::json* occurrences = member(finding, "occurrences");
  return duplication_identity(occurrences == nullptr ? std::vector<std::string_view>{}
                                                     : collect_occurrence_texts(*occurrences));
}

FindingIdentity label_smell_finding(const nlohmann::json& finding) {
  const std::string_view kind = member_text(finding, "kind");
  // A kind that names none stands in as long_function, while its text as written is hashed.
  return smell_identity(smell_kind_from_name(kind).value_or(SmellKind::long_function), kind,
                        member_text(finding, "file"), member_text(finding, "symbol"));
}

const std::array<PillarEntry, 5> PILLAR_TABLE = {{
    {"cycles", Pillar::cycles, &label_cycle_finding},
    {"dead_code", Pillar::dead_code, &label_dead_code_finding},
    {"boundaries", Pillar::boundaries, &label_boundary_finding},
    {"duplication", Pillar::duplication, &label_duplication_finding},
    {"smells", Pillar::smells, &label_smell_finding},
}};

IdentitiesByPillar finding_identities_by_pillar(const nlohmann::json& report) {
  IdentitiesByPillar out;
  for (const PillarEntry& row : PILLAR_TABLE) {
    std::vector<FindingIdentity>& list = out[row.pillar];
    const nlohmann::json* section = member(report, std::string(row.name).c_str());
    if (section == nullptr || !section->is_array()) continue;
    list.reserve(section->size());
    for (const auto& finding : *section) list.push_back(row.builder(finding));
  }
  return out;
}

std::map<std::string, std::uint64_t> count_by_detector(const IdentitiesByPillar& identities) {
  std::map<std::string, std::uint64_t> counts;
  for (const auto& [pillar, list] : identities)
    for (const FindingIdentity& identity : list) ++counts[identity.detector.fmt()];
  return counts;
}

std::map<std::string, std::uint64_t> count_reported_by_detector(const nlohmann::json& report) {
  return count_by_detector(finding_identities_by_pillar(report));
}

std::string fingerprint_text(std::uint64_t fingerprint) {
  char buffer[20];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, fingerprint, 16);
  return std::string(buffer, result.ptr);
}

}  // namespace ravlet::metrics
