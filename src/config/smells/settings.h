#pragma once
// The effective design-smell settings of one source language, and the resolved `[smells]` block
// that holds one such record per language.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "findings/action_level.h"
#include "findings/language.h"
#include "findings/smell_kind.h"

namespace ravlet {

// How strict the `loose_typing` smell is.
enum class Strictness : std::uint8_t { low = 0, medium = 1, high = 2 };

// Indexed by the level's byte.
inline constexpr std::array<std::string_view, 3> kStrictnessNames = {"low", "medium", "high"};

std::string_view strictness_name(Strictness strictness);
// Exact, case-sensitive: "low", "medium" or "high".
std::optional<Strictness> strictness_from_name(std::string_view name);

// Action levels keyed by smell kind, iterated in ascending kind index.
class SmellActionMap {
 public:
  using Entry = std::pair<SmellKind, ActionLevel>;

  // Replaces an earlier level of the same kind.
  void set(SmellKind kind, ActionLevel level);
  std::optional<ActionLevel> find(SmellKind kind) const;

  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }

  friend bool operator==(const SmellActionMap&, const SmellActionMap&) = default;

 private:
  std::vector<Entry> entries_;  // sorted by kind
};

// One language's smell settings. The member initialisers are the built-in values of Python and
// Rust; `default_smells_for_language` gives each language's own. Every member but `rules` is a
// key of the configuration file; those after `rules` are named, and given to their kinds, by
// their rows in `kSmellSettings` below.
struct Smells {
  // `enabled` and `exclude` are carried per language but the smell pass reads the `[smells]` ones.
  bool enabled = true;
  std::vector<std::string> exclude;
  std::vector<SmellKind> disabled{SmellKind::nested_loop, SmellKind::n_plus_one_call,
                                  SmellKind::defensive_fallback, SmellKind::redundant_validation};
  // Filled only from the `action` of rule tables; never read from or written to TOML.
  SmellActionMap rules;
  std::uint64_t max_cyclomatic = 10;
  std::uint64_t max_cognitive = 15;
  std::uint64_t max_function_lines = 50;
  std::uint64_t max_nesting = 4;
  std::uint64_t max_params = 5;
  std::uint64_t max_returns = 4;
  std::uint64_t max_class_methods = 20;
  std::uint64_t max_chain_depth = 4;
  std::uint64_t data_clump_min_fields = 4;
  std::uint64_t data_clump_min_occurrences = 3;
  std::uint64_t shotgun_blast_threshold = 4;
  std::uint64_t god_module_fan = 25;
  bool magic_numbers = false;
  bool narrating_code = true;
  std::uint64_t min_comment_lines = 5;
  std::uint64_t max_comment_ratio_percent = 30;
  bool cyclomatic_complexity = false;
  bool long_function = false;
  bool large_class = false;
  bool long_parameter_list = false;
  bool too_many_returns = false;
  bool split_variable = false;
  std::uint64_t split_variable_min_assigns = 2;
  bool loose_typing = true;
  Strictness loose_typing_strictness = Strictness::medium;
  bool magic_string_default = true;
  std::uint64_t max_bool_params = 2;
  bool tuple_packing = true;
  std::uint64_t max_tuple_return = 2;
  bool param_mutation = true;
  bool param_attr_mutation = false;
  bool param_reassignment = false;
  std::uint64_t implicit_schema_min_keys = 4;
  bool literal_membership = true;
  std::uint64_t max_nested_function_lines = 15;

  bool is_disabled(SmellKind kind) const;

  friend bool operator==(const Smells&, const Smells&) = default;
};

// One setting of a smell kind, named once: its key in `[smells]` and in each language's table,
// the member it sets, the kind it belongs to, and its key in that kind's rule table
// `[smells.rules.<kind>]`: "enabled" for the setting that switches the kind, empty where the rule
// table does not set it. The configuration's reading, writing and hashing of the member come from
// this row.
struct SmellSetting {
  std::string_view key;
  std::variant<std::uint64_t Smells::*, bool Smells::*, Strictness Smells::*> member;
  SmellKind kind;
  std::string_view rule_key;
};

// In the order of the members, which is also the order in which the configuration hash takes
// them: a setting keeps its place, and a new one goes last.
inline constexpr auto kSmellSettings = [] {
  using enum SmellKind;
  return std::to_array<SmellSetting>({
      {"max_cyclomatic", &Smells::max_cyclomatic, high_complexity, "max_cyclomatic"},
      {"max_cognitive", &Smells::max_cognitive, high_cognitive_complexity, "max_cognitive"},
      {"max_function_lines", &Smells::max_function_lines, long_function, "max_lines"},
      {"max_nesting", &Smells::max_nesting, deep_nesting, "max_nesting"},
      {"max_params", &Smells::max_params, long_parameter_list, "max_params"},
      {"max_returns", &Smells::max_returns, too_many_returns, "max_returns"},
      {"max_class_methods", &Smells::max_class_methods, large_class, "max_methods"},
      {"max_chain_depth", &Smells::max_chain_depth, message_chain, "max_depth"},
      {"data_clump_min_fields", &Smells::data_clump_min_fields, data_clump, "min_fields"},
      {"data_clump_min_occurrences", &Smells::data_clump_min_occurrences, data_clump, "min_occurrences"},
      {"shotgun_blast_threshold", &Smells::shotgun_blast_threshold, shotgun_surgery_hazard, "min_blast"},
      {"god_module_fan", &Smells::god_module_fan, god_module, "min_fan"},
      {"magic_numbers", &Smells::magic_numbers, magic_numbers, "enabled"},
      {"narrating_code", &Smells::narrating_code, narrating_code, "enabled"},
      {"min_comment_lines", &Smells::min_comment_lines, narrating_code, "min_comment_lines"},
      {"max_comment_ratio_percent", &Smells::max_comment_ratio_percent, narrating_code, "max_comment_ratio_percent"},
      {"cyclomatic_complexity", &Smells::cyclomatic_complexity, high_complexity, "enabled"},
      {"long_function", &Smells::long_function, long_function, "enabled"},
      // Only this key switches large classes, never their rule table.
      {"large_class", &Smells::large_class, large_class, ""},
      {"long_parameter_list", &Smells::long_parameter_list, long_parameter_list, "enabled"},
      {"too_many_returns", &Smells::too_many_returns, too_many_returns, "enabled"},
      {"split_variable", &Smells::split_variable, split_variable, "enabled"},
      {"split_variable_min_assigns", &Smells::split_variable_min_assigns, split_variable, "min_assigns"},
      {"loose_typing", &Smells::loose_typing, loose_typing, "enabled"},
      {"loose_typing_strictness", &Smells::loose_typing_strictness, loose_typing, "strictness"},
      {"magic_string_default", &Smells::magic_string_default, magic_string_default, "enabled"},
      {"max_bool_params", &Smells::max_bool_params, boolean_blindness, "max_bool_params"},
      {"tuple_packing", &Smells::tuple_packing, tuple_packing, "enabled"},
      {"max_tuple_return", &Smells::max_tuple_return, tuple_packing, "max_tuple_return"},
      {"param_mutation", &Smells::param_mutation, mutated_parameter, "enabled"},
      {"param_attr_mutation", &Smells::param_attr_mutation, mutated_parameter, "include_attributes"},
      {"param_reassignment", &Smells::param_reassignment, reassigned_parameter, "enabled"},
      {"implicit_schema_min_keys", &Smells::implicit_schema_min_keys, implicit_schema, "min_keys"},
      {"literal_membership", &Smells::literal_membership, literal_membership, "enabled"},
      {"max_nested_function_lines", &Smells::max_nested_function_lines, heavy_nested_function, "max_lines"},
  });
}();

// The setting that the rule table of `kind` sets under `rule_key` ("enabled": the kind's switch),
// or null.
const SmellSetting* find_rule_setting(SmellKind kind, std::string_view rule_key);

// JavaScript and TypeScript also look for large classes and drop two more kinds by default.
Smells default_smells_for_language(Language language);

// The `[smells]` block after resolution.
struct ResolvedSmells {
  // The master switch of the smell pass and the paths it skips (only these two are used for that).
  bool enabled = true;
  std::vector<std::string> exclude;
  Smells python = default_smells_for_language(Language::Python);
  Smells javascript = default_smells_for_language(Language::JavaScript);
  Smells typescript = default_smells_for_language(Language::TypeScript);
  Smells rust = default_smells_for_language(Language::Rust);

  const Smells& for_language(Language language) const;
  Smells& for_language(Language language);

  friend bool operator==(const ResolvedSmells&, const ResolvedSmells&) = default;
};

}  // namespace ravlet
