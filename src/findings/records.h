#pragma once
// The finding records of the five pillars. The analyses produce them and the report holds,
// narrows and renders them; they live here so neither side depends on the other.
// Field order is the order of the keys in the JSON report.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "findings/action_level.h"
#include "findings/smell_kind.h"
#include "findings/symbol_kind.h"

namespace ravlet {

// How sure a dead-code finding is; a lower value is surer.
enum class Confidence : std::uint8_t { High = 0, Medium = 1, Low = 2 };

constexpr std::string_view confidence_name(Confidence confidence) {
  constexpr std::string_view names[] = {"High", "Medium", "Low"};
  return names[static_cast<int>(confidence)];
}

// The import that ties one cycle member to the next.
struct CycleEdge {
  std::string from_module;
  std::string to_module;
  std::string file;
  std::uint64_t line = 0;

  friend bool operator==(const CycleEdge&, const CycleEdge&) = default;
};

struct CycleFinding {
  ActionLevel action = ActionLevel::warning;
  std::vector<std::string> modules;
  std::optional<std::string> hint;  // set only for cycles that type-only imports close
  std::vector<CycleEdge> edges;     // at most one per member, in the order of `modules`

  friend bool operator==(const CycleFinding&, const CycleFinding&) = default;
};

struct BoundaryViolation {
  ActionLevel action = ActionLevel::must_fix;
  std::string from_module;
  std::string to_module;
  std::string file;  // the importing module's file
  std::uint64_t line = 0;
  std::string rule;  // "{from} -x-> {to}"

  friend bool operator==(const BoundaryViolation&, const BoundaryViolation&) = default;
};

struct DeadCodeFinding {
  ActionLevel action = ActionLevel::advisory;
  std::string module;
  std::string symbol;
  SymbolKind kind = SymbolKind::function;
  Confidence confidence = Confidence::High;
  std::string file;
  std::uint64_t line = 0;  // 0 when the definition has no recorded line
  std::string reason;      // set only by diff scoping

  friend bool operator==(const DeadCodeFinding&, const DeadCodeFinding&) = default;
};

struct CloneOccurrence {
  std::string file;
  std::uint64_t start_row = 0;  // 1-based, inclusive
  std::uint64_t end_row = 0;

  friend bool operator==(const CloneOccurrence&, const CloneOccurrence&) = default;
};

struct CloneGroup {
  ActionLevel action = ActionLevel::advisory;
  std::uint64_t token_length = 0;
  std::vector<CloneOccurrence> occurrences;
  std::optional<std::string> hint;
  // A digest of what the copies hold, so that two groups over the same files are told apart by
  // their code and not by their lines. Its first eight hexadecimal digits are written as the
  // group's "copy" (`clone_copy_text`), the rest nowhere.
  std::uint64_t content_digest = 0;
  // The digest detectors of earlier versions gave the group where they gave another, so that what
  // was given to the group then (verdicts, accept texts, baseline entries) still finds it; 0 where
  // it was the same. Written nowhere.
  std::uint64_t earlier_content_digest = 0;

  friend bool operator==(const CloneGroup&, const CloneGroup&) = default;
};

struct SmellFinding {
  ActionLevel action = ActionLevel::warning;
  SmellKind kind = SmellKind::boolean_blindness;
  std::string message;
  std::string file;
  std::uint64_t line = 0;  // 0 for findings about a whole module
  std::string symbol;
  std::uint32_t metric = 0;
  std::uint32_t threshold = 0;
  std::string reason;  // set only by diff scoping
  // Not serialized.
  std::uint64_t end_line = 0;
  ActionLevel base_level = ActionLevel::warning;  // the detector's own level, kept when rules override `action`

  // Every detector builds its findings through here, so that `action` starts at the detector's level.
  static SmellFinding make(SmellKind kind, std::string message, std::string_view file, std::uint64_t line,
                           std::string_view symbol, ActionLevel level, std::uint32_t metric, std::uint32_t threshold) {
    SmellFinding finding;
    finding.action = level;
    finding.kind = kind;
    finding.message = std::move(message);
    finding.file = std::string(file);
    finding.line = line;
    finding.symbol = std::string(symbol);
    finding.metric = metric;
    finding.threshold = threshold;
    finding.base_level = level;
    return finding;
  }

  friend bool operator==(const SmellFinding&, const SmellFinding&) = default;
};

}  // namespace ravlet
