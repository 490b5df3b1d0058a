/*
 * Backs the smell settings: strictness names convert to and from their level byte, and
 * SmellActionMap keeps its entries sorted by kind so lookups can binary-search. A compile-time
 * check guards the kSmellSettings rows, and the per-language defaults and the ResolvedSmells
 * lookup by language are built here.
 */
#include "config/smells/settings.h"

#include <algorithm>

namespace ravlet {

std::string_view strictness_name(Strictness strictness) {
  return kStrictnessNames[static_cast<std::size_t>(strictness)];
}

std::optional<Strictness> strictness_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kStrictnessNames.size(); ++i) {
    if (kStrictnessNames[i] == name) return static_cast<Strictness>(i);
  }
  return std::nullopt;
}

void SmellActionMap::set(SmellKind kind, ActionLevel level) {
  // Inserting at the first entry not below kind keeps entries_ sorted. With kinds at indices 1 and
  // 4, setting kind 3 lands between them, and find depends on that order.
  auto at = std::lower_bound(entries_.begin(), entries_.end(), kind,
                             [](const Entry& entry, SmellKind wanted) { return entry.first < wanted; });
  if (at != entries_.end() && at->first == kind) {
    at->second = level;
  } else {
    entries_.insert(at, {kind, level});
  }
}

std::optional<ActionLevel> SmellActionMap::find(SmellKind kind) const {
  auto at = std::lower_bound(entries_.begin(), entries_.end(), kind,
                             [](const Entry& entry, SmellKind wanted) { return entry.first < wanted; });
  if (at != entries_.end() && at->first == kind) return at->second;
  return std::nullopt;
}

namespace {

// A key that `Smells` or a rule table has already, and a switch that is not a flag, would be read
// as something else.
constexpr bool setting_keys_are_sound() {
  // The build fails if any of these holds: a key clashes with enabled, exclude, disabled or rules;
  // a rule key is action; a rule key enabled switches a non-bool member; or a key, or a non-empty
  // rule key within one kind, repeats.
  for (std::size_t i = 0; i < kSmellSettings.size(); ++i) {
    const SmellSetting& setting = kSmellSettings[i];
    for (std::string_view taken : {"enabled", "exclude", "disabled", "rules"}) {
      if (setting.key == taken) return false;
    }
    if (setting.rule_key == "action") return false;
    if (setting.rule_key == "enabled" && !std::holds_alternative<bool Smells::*>(setting.member)) return false;
    for (std::size_t j = 0; j < i; ++j) {
      const SmellSetting& earlier = kSmellSettings[j];
      if (earlier.key == setting.key) return false;
      if (earlier.kind == setting.kind && !setting.rule_key.empty() && earlier.rule_key == setting.rule_key) return false;
    }
  }
  return true;
}
static_assert(setting_keys_are_sound(), "each setting key, and each rule key of a kind, is named once");

}  // namespace

const SmellSetting* find_rule_setting(SmellKind kind, std::string_view rule_key) {
  if (rule_key.empty()) return nullptr;
  for (const SmellSetting& setting : kSmellSettings) {
    if (setting.kind == kind && setting.rule_key == rule_key) return &setting;
  }
  return nullptr;
}

bool Smells::is_disabled(SmellKind kind) const {
  return std::find(disabled.begin(), disabled.end(), kind) != disabled.end();
}

Smells default_smells_for_language(Language language) {
  Smells smells;
  // JavaScript and TypeScript end with six disabled kinds, the four member defaults plus these
  // two; Python and Rust keep the initialisers.
  if (language == Language::JavaScript || language == Language::TypeScript) {
    smells.large_class = true;
    smells.disabled.push_back(SmellKind::high_cognitive_complexity);
    smells.disabled.push_back(SmellKind::deep_nesting);
  }
  return smells;
}

const Smells& ResolvedSmells::for_language(Language language) const {
  switch (language) {
    case Language::Python:
      return python;
    case Language::JavaScript:
      return javascript;
    case Language::TypeScript:
      return typescript;
    case Language::Rust:
      return rust;
  }
  // Reached only for a value outside the four named languages.
  return python;
}

Smells& ResolvedSmells::for_language(Language language) {
  return const_cast<Smells&>(std::as_const(*this).for_language(language));
}

}  // namespace ravlet
