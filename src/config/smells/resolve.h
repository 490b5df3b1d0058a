#pragma once
// Internal: the `[smells]` table as written, and its resolution into one `Smells` record per
// language. Every failure is one text carried by an Error without further context.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <toml++/toml.h>

#include "config/smells/settings.h"
#include "util/error.h"

namespace ravlet {

// One `[smells.rules.<kind>]` or `[smells.<language>.rules.<kind>]` table.
struct RuleRaw {
  std::optional<bool> enabled;
  std::optional<ActionLevel> action;
  toml::table knobs;  // every other key; iterated in ascending byte order
};

// Rule tables in ascending kind index.
using SmellRules = std::vector<std::pair<SmellKind, RuleRaw>>;

struct SmellsRaw {
  std::optional<bool> enabled;
  std::vector<std::string> exclude;
  SmellRules rules;
  toml::table python;
  toml::table javascript;
  toml::table typescript;
  toml::table rust;
  toml::table base;  // every other key of `[smells]`, meant for all languages
};

// Reads `[smells]` as written; `path` names it in errors.
Expected<SmellsRaw> read_smells_raw(const toml::node& node, std::string_view path);
// Reads a rules table (kind name -> rule table).
Expected<SmellRules> read_smell_rules(const toml::node& node, std::string_view path);

Expected<ResolvedSmells> resolve_smells(SmellsRaw raw);

// A language table without its "rules" key, and the rules read from that key.
Expected<std::pair<toml::table, SmellRules>> extract_smell_rules(std::string_view label, const toml::table& table);
std::optional<std::string> check_unknown_smells_keys(std::string_view label, const toml::table& table);
Expected<Smells> resolve_language_smells(Language language, const toml::table& base, const toml::table& language_table,
                                         const SmellRules& base_rules, const SmellRules& language_rules);
Status apply_smell_rules(Smells& smells, std::string_view label, const SmellRules& rules);
bool is_known_rule_key(SmellKind kind, std::string_view key);
Expected<Strictness> parse_strictness_knob(SmellKind kind, std::string_view key, std::string_view text);

}  // namespace ravlet
