#pragma once
// Who a finding is across scans: its pillar, the detector that produced it, a label people read
// and a 64-bit fingerprint that stays the same in every scan, process and machine.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "findings/smell_kind.h"

namespace ravlet::metrics {

struct JsonNode;

enum class Pillar : std::uint8_t { cycles, dead_code, boundaries, duplication, smells };
inline constexpr std::array<Pillar, 5> kAllPillars = {Pillar::cycles, Pillar::dead_code, Pillar::boundaries,
                                                      Pillar::duplication, Pillar::smells};
std::string_view pillar_name(Pillar pillar);
std::optional<Pillar> pillar_from_name(std::string_view name);

struct Detector {
  struct Cycles {
    friend bool operator==(const Cycles&, const Cycles&) = default;
  };
  struct DeadCode {
    std::string symbol_kind;
    friend bool operator==(const DeadCode&, const DeadCode&) = default;
  };
  struct Boundaries {
    friend bool operator==(const Boundaries&, const Boundaries&) = default;
  };
  struct Duplication {
    friend bool operator==(const Duplication&, const Duplication&) = default;
  };
  struct Smell {
    SmellKind smell = SmellKind::long_function;
    friend bool operator==(const Smell&, const Smell&) = default;
  };
  std::variant<Cycles, DeadCode, Boundaries, Duplication, Smell> value;

  // The detector key: "cycles", "dead_code/{kind}", "boundaries", "duplication", "smells/{kind}".
  std::string fmt() const;
  friend bool operator==(const Detector&, const Detector&) = default;
};

struct Label {
  struct Cycle {
    std::string modules;
    friend bool operator==(const Cycle&, const Cycle&) = default;
  };
  struct DeadCode {
    std::string module, symbol, symbol_kind;
    friend bool operator==(const DeadCode&, const DeadCode&) = default;
  };
  struct Boundary {
    std::string from, to, rule;
    friend bool operator==(const Boundary&, const Boundary&) = default;
  };
  struct Clone {
    std::uint64_t arity = 0;
    std::string files;
    friend bool operator==(const Clone&, const Clone&) = default;
  };
  struct Smell {
    SmellKind smell = SmellKind::long_function;
    std::string file, symbol;
    friend bool operator==(const Smell&, const Smell&) = default;
  };
  std::variant<Cycle, DeadCode, Boundary, Clone, Smell> value;

  std::string fmt() const;
  friend bool operator==(const Label&, const Label&) = default;
};

struct FindingIdentity {
  Detector detector;
  Label label;
  std::uint64_t fingerprint = 0;
  Pillar pillar = Pillar::cycles;
};

using IdentitiesByPillar = std::map<Pillar, std::vector<FindingIdentity>>;

std::uint64_t hash_key_strings(const std::vector<std::string_view>& texts);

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
std::map<std::string, std::uint64_t> count_reported_by_detector(const nlohmann::json& report);

std::vector<std::string_view> collect_json_strings(const nlohmann::json& array);
std::vector<std::string_view> collect_occurrence_texts(const nlohmann::json& array);

// Tagged JSON forms ("kind" names the variant), written compactly.
void write_detector(std::string& out, const Detector& detector);
void write_label(std::string& out, const Label& label);
std::optional<Detector> read_detector(const JsonNode& node);
std::optional<Label> read_label(const JsonNode& node);

}  // namespace ravlet::metrics
