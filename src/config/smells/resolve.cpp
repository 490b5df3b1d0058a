/*
 * Turns the raw `[smells]` section into resolved settings for each language. Reading type-checks
 * `enabled`, `exclude`, `rules` and the four language tables and keeps any other key unchecked in
 * a base table. Resolution takes each language table's own `rules` out, rejects unknown setting
 * keys in all five tables at once, and then, per language, overlays the base keys and the language
 * keys on that language's defaults before applying the base rules and then the language rules.
 * Every other problem stops at the first failure.
 */
#include "config/smells/resolve.h"

#include <algorithm>
#include <array>
#include <variant>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "config/smells/smells_toml.h"
#include "config/toml_reading.h"
#include "findings/variant_errors.h"

namespace ravlet {
namespace {

// Stands for the top-level `[smells]` section; the message builders compare against it to word the
// section name without a language.
constexpr std::string_view kBaseLabel = "<base>";

// Gives each language's key in `[smells]`, which also labels that language in error messages.
std::string_view language_key(Language language) {
  switch (language) {
    case Language::Python:
      return "python";
    case Language::JavaScript:
      return "javascript";
    case Language::TypeScript:
      return "typescript";
    case Language::Rust:
      return "rust";
  }
  return "python";
}

// Reads one `[smells.rules.<kind>]` table: `enabled` and `action` are type-checked at once, while
// every other key is kept as its raw node for `apply_smell_rules` to check and apply later.
Expected<RuleRaw> read_rule(const toml::node& node, const std::string& path) {
  using namespace config_toml;
  const toml::table* table = node.as_table();
  if (table == nullptr) return invalid_type(path, "struct RuleRaw", node);
  RuleRaw rule;
  for (auto [key, value] : entries_in_document_order(*table)) {
    if (key == "enabled") {
      auto enabled = read_bool(*value, child_path(path, key));
      if (!enabled) return std::move(enabled).error();
      rule.enabled = *enabled;
    } else if (key == "action") {
      auto action = read_action_level(*value, child_path(path, key));
      if (!action) return std::move(action).error();
      rule.action = *action;
    } else {
      rule.knobs.insert_or_assign(key, *value);
    }
  }
  return rule;
}

// `stored` is set when the value was applied.
Status apply_knob(Smells& smells, const SmellSetting& setting, const toml::node& value, bool& stored) {
  // Chooses by the member type the setting holds: a strictness comes from a string, a flag from a
  // boolean, and anything else is a non-negative integer count.
  std::string_view kind_name = smell_kind_name(setting.kind);
  std::string_view key = setting.rule_key;
  if (auto* strictness_member = std::get_if<Strictness Smells::*>(&setting.member)) {
    const auto* text = value.as_string();
    if (text == nullptr) return Error::format("[smells.rules.{}] {} must be a string", kind_name, key);
    auto strictness = parse_strictness_knob(setting.kind, key, text->get());
    if (!strictness) return std::move(strictness).error();
    smells.**strictness_member = *strictness;
    stored = true;
    return {};
  }
  if (auto* flag_member = std::get_if<bool Smells::*>(&setting.member)) {
    const auto* flag = value.as_boolean();
    if (flag == nullptr) return Error::format("[smells.rules.{}] {} must be a boolean", kind_name, key);
    smells.**flag_member = flag->get();
    stored = true;
    return {};
  }
  // `std::get` cannot throw here, since both other alternatives returned above and only the count
  // member remains.
  auto count_member = std::get<std::uint64_t Smells::*>(setting.member);
  if (const auto* count = value.as_integer()) {
    // A negative value such as -3 is refused here rather than being wrapped by the unsigned cast
    // below into a huge count.
    if (count->get() < 0) return Error::format("[smells.rules.{}] {} must be non-negative", kind_name, key);
    smells.*count_member = static_cast<std::uint64_t>(count->get());
    stored = true;
    return {};
  }
  // A boolean where a count belongs is passed over without a word.
  if (value.is_boolean()) return {};
  // Because the boolean case above returns without setting `stored`, such a value also leaves the
  // kind's switch untouched in `apply_smell_rules`.
  return Error::format("[smells.rules.{}] {} must be an integer", kind_name, key);
}

// Erases every copy of the kind, so a kind listed twice in `disabled` is removed completely.
void remove_kind(std::vector<SmellKind>& kinds, SmellKind kind) {
  kinds.erase(std::remove(kinds.begin(), kinds.end(), kind), kinds.end());
}

}  // namespace

// Each key must name a smell kind, otherwise the whole table fails with the unknown-kind message
// at this path.
Expected<SmellRules> read_smell_rules(const toml::node& node, std::string_view path) {
  using namespace config_toml;
  const toml::table* table = node.as_table();
  if (table == nullptr) return invalid_type(path, "a table of smell rules", node);
  SmellRules rules;
  for (auto [key, value] : entries_in_document_order(*table)) {
    auto kind = smell_kind_from_name(key);
    if (!kind) return at_path(path, unknown_smell_kind_message(key));
    auto rule = read_rule(*value, child_path(path, key));
    if (!rule) return std::move(rule).error();
    rules.emplace_back(*kind, std::move(*rule));
  }
  // Sorting by kind makes the order in which rules are applied independent of their order in the
  // document.
  std::sort(rules.begin(), rules.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return rules;
}

// The four language keys must each be a table, which is copied whole for `resolve_smells`; any key
// not handled here lands in `base` unchecked.
Expected<SmellsRaw> read_smells_raw(const toml::node& node, std::string_view path) {
  using namespace config_toml;
  const toml::table* table = node.as_table();
  if (table == nullptr) return invalid_type(path, "struct SmellsRaw", node);
  SmellsRaw raw;
  for (auto [key, value] : entries_in_document_order(*table)) {
    std::string key_path = child_path(path, key);
    if (key == "enabled") {
      auto enabled = read_bool(*value, key_path);
      if (!enabled) return std::move(enabled).error();
      raw.enabled = *enabled;
    } else if (key == "exclude") {
      auto exclude = read_string_list(*value, key_path);
      if (!exclude) return std::move(exclude).error();
      raw.exclude = std::move(*exclude);
    } else if (key == "rules") {
      auto rules = read_smell_rules(*value, key_path);
      if (!rules) return std::move(rules).error();
      raw.rules = std::move(*rules);
    } else if (key == "python" || key == "javascript" || key == "typescript" || key == "rust") {
      const toml::table* language = value->as_table();
      if (language == nullptr) return invalid_type(key_path, "a table", *value);
      toml::table& slot = key == "python"       ? raw.python
                          : key == "javascript" ? raw.javascript
                          : key == "typescript" ? raw.typescript
                                                : raw.rust;
      slot = *language;
    } else {
      // Unknown keys are kept here as well; `check_unknown_smells_keys` reports them during
      // resolution.
      raw.base.insert_or_assign(key, *value);
    }
  }
  return raw;
}

// The rules are read with an empty path, so their errors are wrapped here with the
// `[smells.<label>.rules]` prefix.
Expected<std::pair<toml::table, SmellRules>> extract_smell_rules(std::string_view label, const toml::table& table) {
  // A copy, because the caller's table is const and the `rules` key must be removed so that only
  // setting keys remain.
  toml::table rest = table;
  SmellRules rules;
  if (const toml::node* value = table.get("rules")) {
    if (!value->is_table()) return Error::format("[smells.{}.rules] must be a table", label);
    auto read = read_smell_rules(*value, "");
    if (!read) return Error::format("invalid [smells.{}.rules]: {}", label, read.error().chain());
    rules = std::move(*read);
    rest.erase("rules");
  }
  return std::pair{std::move(rest), std::move(rules)};
}

std::optional<std::string> check_unknown_smells_keys(std::string_view label, const toml::table& table) {
  // Known keys are the ones that serializing a default `Smells` yields, built once on the first
  // call; for example, a base key `foo` absent there gives "unknown [smells] key(s): foo".
  static const toml::table known = serialize_smells(Smells{});
  std::vector<std::string> unknown;
  for (const auto& [key, value] : table) {
    if (!known.contains(key.str())) unknown.emplace_back(key.str());
  }
  if (unknown.empty()) return std::nullopt;
  std::string section = label == kBaseLabel ? std::string("[smells]") : fmt::format("[smells.{}]", label);
  return fmt::format("unknown {} key(s): {}", section, fmt::join(unknown, ", "));
}

bool is_known_rule_key(SmellKind kind, std::string_view key) {
  if (key == "action" || key == "enabled") return true;
  return find_rule_setting(kind, key) != nullptr;
}

Expected<Strictness> parse_strictness_knob(SmellKind kind, std::string_view key, std::string_view text) {
  if (auto strictness = strictness_from_name(text)) return *strictness;
  return Error::format("[smells.rules.{}] {} must be one of: {}", smell_kind_name(kind), key,
                       fmt::join(kStrictnessNames, ", "));
}

// Works in two passes: the first gathers every knob key unknown for its kind and reports them all
// in one error before `smells` is touched, and the second applies each rule's knobs, action and
// `enabled`.
Status apply_smell_rules(Smells& smells, std::string_view label, const SmellRules& rules) {
  std::vector<std::string> unknown;
  for (const auto& [kind, rule] : rules) {
    for (const auto& [key, value] : rule.knobs) {
      if (!is_known_rule_key(kind, key.str())) unknown.push_back(fmt::format("{}.{}", smell_kind_name(kind), key.str()));
    }
  }
  if (!unknown.empty()) {
    // For example, a rule `long_function` holding `foo` under the base label gives "unknown
    // [smells.rules] key(s): long_function.foo".
    if (label == kBaseLabel) return Error::format("unknown [smells.rules] key(s): {}", fmt::join(unknown, ", "));
    return Error::format("unknown [smells.{}.rules] key(s): {}", label, fmt::join(unknown, ", "));
  }

  for (const auto& [kind, rule] : rules) {
    // Stays across all knobs of the rule and becomes true once any knob value has been applied.
    bool stored = false;
    for (const auto& [key, value] : rule.knobs) {
      // Every key is known by now.
      const SmellSetting& knob = *find_rule_setting(kind, key.str());
      if (Status status = apply_knob(smells, knob, value, stored); !status) return status;
    }
    if (rule.action) smells.rules.set(kind, *rule.action);
    // Kinds without a switch are turned on and off by the `disabled` list alone.
    const SmellSetting* switch_setting = find_rule_setting(kind, "enabled");
    bool Smells::*kind_switch = switch_setting != nullptr ? std::get<bool Smells::*>(switch_setting->member) : nullptr;
    // An explicit `enabled` wins: it sets the switch where there is one, and it drops the kind
    // from `disabled` or adds it only if it is not already there. Without `enabled`, any applied
    // knob turns the kind on in the same way.
    if (rule.enabled) {
      if (kind_switch != nullptr) smells.*kind_switch = *rule.enabled;
      if (*rule.enabled) {
        remove_kind(smells.disabled, kind);
      } else if (!smells.is_disabled(kind)) {
        smells.disabled.push_back(kind);
      }
    } else if (stored) {
      if (kind_switch != nullptr) smells.*kind_switch = true;
      remove_kind(smells.disabled, kind);
    }
  }
  return {};
}

Expected<Smells> resolve_language_smells(Language language, const toml::table& base, const toml::table& language_table,
                                         const SmellRules& base_rules, const SmellRules& language_rules) {
  // Later inserts win: the language defaults come first, then the base keys, then the language
  // keys, so a key in `[smells.python]` overrides the same key in `[smells]`. Deserializing the
  // merged table checks the types of all of them at once.
  toml::table merged = serialize_smells(default_smells_for_language(language));
  for (const auto& [key, value] : base) merged.insert_or_assign(key.str(), value);
  for (const auto& [key, value] : language_table) merged.insert_or_assign(key.str(), value);
  auto smells = deserialize_smells(merged);
  if (!smells) return Error::format("invalid [smells.{}]: {}", language_key(language), smells.error().chain());
  // Base rules apply before language rules, so a language's rule for a kind overrides the base
  // rule for that kind.
  if (Status status = apply_smell_rules(*smells, kBaseLabel, base_rules); !status) return std::move(status).error();
  if (Status status = apply_smell_rules(*smells, language_key(language), language_rules); !status) {
    return std::move(status).error();
  }
  return smells;
}

Expected<ResolvedSmells> resolve_smells(SmellsRaw raw) {
  // Slots are indexed by each language's enum value, as they are again when resolving.
  std::array<std::pair<toml::table, SmellRules>, 4> languages;
  for (Language language : kAllLanguages) {
    const toml::table& table = language == Language::Python       ? raw.python
                               : language == Language::JavaScript ? raw.javascript
                               : language == Language::TypeScript ? raw.typescript
                                                                  : raw.rust;
    auto extracted = extract_smell_rules(language_key(language), table);
    if (!extracted) return std::move(extracted).error();
    languages[static_cast<std::size_t>(language)] = std::move(*extracted);
  }

  // The unknown-key messages of the base table and each language table are joined with "; " into
  // one error instead of stopping at the first.
  std::vector<std::string> unknown;
  if (auto message = check_unknown_smells_keys(kBaseLabel, raw.base)) unknown.push_back(std::move(*message));
  for (Language language : kAllLanguages) {
    const toml::table& table = languages[static_cast<std::size_t>(language)].first;
    if (auto message = check_unknown_smells_keys(language_key(language), table)) unknown.push_back(std::move(*message));
  }
  if (!unknown.empty()) return Error(fmt::format("{}", fmt::join(unknown, "; ")));

  // Built in place: the built-in records a default `ResolvedSmells` would make are all replaced.
  std::array<std::optional<Smells>, std::size(kAllLanguages)> resolved;
  // The first language that fails ends resolution; otherwise every slot gets filled, so `take`
  // below can dereference each one.
  for (Language language : kAllLanguages) {
    const auto& [table, rules] = languages[static_cast<std::size_t>(language)];
    auto smells = resolve_language_smells(language, raw.base, table, raw.rules, rules);
    if (!smells) return std::move(smells).error();
    resolved[static_cast<std::size_t>(language)] = std::move(*smells);
  }
  // Moves the settings out of their slot, so each language may be taken only once.
  auto take = [&](Language language) { return std::move(*resolved[static_cast<std::size_t>(language)]); };
  // An absent `enabled` means smells are on.
  return ResolvedSmells{.enabled = raw.enabled.value_or(true),
                        .exclude = std::move(raw.exclude),
                        .python = take(Language::Python),
                        .javascript = take(Language::JavaScript),
                        .typescript = take(Language::TypeScript),
                        .rust = take(Language::Rust)};
}

}  // namespace ravlet
