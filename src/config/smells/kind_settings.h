#pragma once
// Internal: the settings that each smell kind owns, one row per kind. A kind's name and
// explanation are in findings/smell_kind.cpp; its detector in the table of pilk/smells/smells.cpp.

#include <array>
#include <cstdint>
#include <string_view>
#include <variant>

#include "config/smells/settings.h"

namespace ravlet {

// A key that a `[smells.rules.<kind>]` table may hold besides `enabled` and `action`, and the
// member it sets.
struct RuleKnob {
  std::string_view key;  // empty in an unused slot
  std::variant<std::uint64_t Smells::*, bool Smells::*, Strictness Smells::*> member;
};

struct KindSettings {
  SmellKind kind;
  // Set by the rule table's `enabled`, and turned on by a stored knob; null where a rule table
  // switches the kind through the `disabled` list alone.
  bool Smells::*kind_switch = nullptr;
  std::array<RuleKnob, 2> knobs{};
};

const KindSettings& kind_settings(SmellKind kind);

// The kind's knob of that key, or null.
const RuleKnob* find_rule_knob(SmellKind kind, std::string_view key);

}  // namespace ravlet
