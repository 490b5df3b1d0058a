#include "metrics/identity.h"

#include <nlohmann/json.hpp>

#include "metrics/json_text.h"
#include "metrics/json_tree.h"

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

// Reads a tagged object: the "kind" member once, other members kept for the variant's fields.
struct TaggedObject {
  std::string tag;
  const JsonNode* object = nullptr;
};

std::optional<TaggedObject> read_tag(const JsonNode& node, std::string_view tag_key) {
  if (!node.is_object()) return std::nullopt;
  FieldReader reader(node);
  const JsonNode* tag = reader.find(tag_key);
  if (reader.failed() || tag == nullptr || !tag->is_string()) return std::nullopt;
  return TaggedObject{tag->text, &node};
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

void write_detector(std::string& out, const Detector& detector) {
  out += "{\"kind\":";
  std::visit(
      [&](const auto& variant) {
        using T = std::decay_t<decltype(variant)>;
        if constexpr (std::is_same_v<T, Detector::Cycles>) {
          out += "\"cycles\"";
        } else if constexpr (std::is_same_v<T, Detector::DeadCode>) {
          out += "\"dead_code\",\"symbol_kind\":";
          append_json_string(out, variant.symbol_kind);
        } else if constexpr (std::is_same_v<T, Detector::Boundaries>) {
          out += "\"boundaries\"";
        } else if constexpr (std::is_same_v<T, Detector::Duplication>) {
          out += "\"duplication\"";
        } else {
          out += "\"smell\",\"smell\":";
          append_json_string(out, smell_kind_name(variant.smell));
        }
      },
      detector.value);
  out += '}';
}

void write_label(std::string& out, const Label& label) {
  out += "{\"kind\":";
  std::visit(
      [&](const auto& variant) {
        using T = std::decay_t<decltype(variant)>;
        if constexpr (std::is_same_v<T, Label::Cycle>) {
          out += "\"cycle\",\"modules\":";
          append_json_string(out, variant.modules);
        } else if constexpr (std::is_same_v<T, Label::DeadCode>) {
          out += "\"dead_code\",\"module\":";
          append_json_string(out, variant.module);
          out += ",\"symbol\":";
          append_json_string(out, variant.symbol);
          out += ",\"symbol_kind\":";
          append_json_string(out, variant.symbol_kind);
        } else if constexpr (std::is_same_v<T, Label::Boundary>) {
          out += "\"boundary\",\"from\":";
          append_json_string(out, variant.from);
          out += ",\"to\":";
          append_json_string(out, variant.to);
          out += ",\"rule\":";
          append_json_string(out, variant.rule);
        } else if constexpr (std::is_same_v<T, Label::Clone>) {
          out += "\"clone\",\"arity\":";
          append_json_unsigned(out, variant.arity);
          out += ",\"files\":";
          append_json_string(out, variant.files);
        } else {
          out += "\"smell\",\"smell\":";
          append_json_string(out, smell_kind_name(variant.smell));
          out += ",\"file\":";
          append_json_string(out, variant.file);
          out += ",\"symbol\":";
          append_json_string(out, variant.symbol);
        }
      },
      label.value);
  out += '}';
}

namespace {

std::optional<SmellKind> required_smell(FieldReader& fields) {
  auto name = fields.required_string("smell");
  if (!name) return std::nullopt;
  auto kind = smell_kind_from_name(*name);
  if (!kind) fields.fail();
  return kind;
}

}  // namespace

std::optional<Detector> read_detector(const JsonNode& node) {
  auto tagged = read_tag(node, "kind");
  if (!tagged) return std::nullopt;
  FieldReader fields(*tagged->object);
  Detector detector;
  if (tagged->tag == "cycles") {
    detector.value = Detector::Cycles{};
  } else if (tagged->tag == "dead_code") {
    auto kind = fields.required_string("symbol_kind");
    if (!kind) return std::nullopt;
    detector.value = Detector::DeadCode{*kind};
  } else if (tagged->tag == "boundaries") {
    detector.value = Detector::Boundaries{};
  } else if (tagged->tag == "duplication") {
    detector.value = Detector::Duplication{};
  } else if (tagged->tag == "smell") {
    auto kind = required_smell(fields);
    if (!kind) return std::nullopt;
    detector.value = Detector::Smell{*kind};
  } else {
    return std::nullopt;
  }
  if (fields.failed()) return std::nullopt;
  return detector;
}

std::optional<Label> read_label(const JsonNode& node) {
  auto tagged = read_tag(node, "kind");
  if (!tagged) return std::nullopt;
  FieldReader fields(*tagged->object);
  Label label;
  if (tagged->tag == "cycle") {
    auto modules = fields.required_string("modules");
    if (!modules) return std::nullopt;
    label.value = Label::Cycle{*modules};
  } else if (tagged->tag == "dead_code") {
    auto module = fields.required_string("module");
    auto symbol = fields.required_string("symbol");
    auto kind = fields.required_string("symbol_kind");
    if (fields.failed()) return std::nullopt;
    label.value = Label::DeadCode{*module, *symbol, *kind};
  } else if (tagged->tag == "boundary") {
    auto from = fields.required_string("from");
    auto to = fields.required_string("to");
    auto rule = fields.required_string("rule");
    if (fields.failed()) return std::nullopt;
    label.value = Label::Boundary{*from, *to, *rule};
  } else if (tagged->tag == "clone") {
    auto arity = fields.required_unsigned("arity");
    auto files = fields.required_string("files");
    if (fields.failed()) return std::nullopt;
    label.value = Label::Clone{*arity, *files};
  } else if (tagged->tag == "smell") {
    auto kind = required_smell(fields);
    auto file = fields.required_string("file");
    auto symbol = fields.required_string("symbol");
    if (fields.failed()) return std::nullopt;
    label.value = Label::Smell{*kind, *file, *symbol};
  } else {
    return std::nullopt;
  }
  if (fields.failed()) return std::nullopt;
  return label;
}

}  // namespace ravlet::metrics
