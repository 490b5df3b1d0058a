/*
 * Holds a constant table with one row per smell kind, pairing the kind with its optional switch
 * member and up to two rule knobs, each naming the `Smells` member it sets. `kind_settings`
 * indexes the table directly by the kind's numeric value, and `find_rule_knob` scans that row's
 * two knob slots for a key. A compile-time check keeps each row at its kind's index, so direct
 * indexing stays correct as kinds are added or reordered.
 */
#include "config/smells/kind_settings.h"

namespace ravlet {
namespace {

// One row per kind, in index order: the kind, its switch, and its rule knobs with the members
// they set. Every member here is also a setting key of its own, named like the member.
constexpr std::array<KindSettings, kSmellKindCount> kKindSettings = [] {
  using enum SmellKind;
  // A row that names only its kind leaves the switch null and both knob slots at their default,
  // with empty keys; a row with one knob leaves its second slot in that state.
  return std::array<KindSettings, kSmellKindCount>{{
      {boolean_blindness, nullptr, {{{"max_bool_params", &Smells::max_bool_params}}}},
      {data_clump, nullptr,
       {{{"min_fields", &Smells::data_clump_min_fields}, {"min_occurrences", &Smells::data_clump_min_occurrences}}}},
      {deep_nesting, nullptr, {{{"max_nesting", &Smells::max_nesting}}}},
      {defensive_fallback},
      {divergent_abstraction},
      {divergent_change},
      {feature_envy},
      {god_module, nullptr, {{{"min_fan", &Smells::god_module_fan}}}},
      {heavy_nested_function, nullptr, {{{"max_lines", &Smells::max_nested_function_lines}}}},
      {high_cognitive_complexity, nullptr, {{{"max_cognitive", &Smells::max_cognitive}}}},
      {high_complexity, &Smells::cyclomatic_complexity, {{{"max_cyclomatic", &Smells::max_cyclomatic}}}},
      {implicit_schema, nullptr, {{{"min_keys", &Smells::implicit_schema_min_keys}}}},
      {inappropriate_intimacy},
      // Only the `large_class` setting key switches it, never its rule table.
      {large_class, nullptr, {{{"max_methods", &Smells::max_class_methods}}}},
      {literal_membership, &Smells::literal_membership},
      {long_function, &Smells::long_function, {{{"max_lines", &Smells::max_function_lines}}}},
      {long_parameter_list, &Smells::long_parameter_list, {{{"max_params", &Smells::max_params}}}},
      {loose_typing, &Smells::loose_typing, {{{"strictness", &Smells::loose_typing_strictness}}}},
      {magic_string_default, &Smells::magic_string_default},
      {magic_numbers, &Smells::magic_numbers},
      {message_chain, nullptr, {{{"max_depth", &Smells::max_chain_depth}}}},
      {mutated_parameter, &Smells::param_mutation, {{{"include_attributes", &Smells::param_attr_mutation}}}},
      {narrating_code, &Smells::narrating_code,
       {{{"min_comment_lines", &Smells::min_comment_lines},
         {"max_comment_ratio_percent", &Smells::max_comment_ratio_percent}}}},
      {nested_loop},
      {nested_ternary},
      {n_plus_one_call},
      {reassigned_parameter, &Smells::param_reassignment},
      {redundant_validation},
      {refused_bequest},
      {repeated_iteration},
      {shotgun_surgery_hazard, nullptr, {{{"min_blast", &Smells::shotgun_blast_threshold}}}},
      {split_variable, &Smells::split_variable, {{{"min_assigns", &Smells::split_variable_min_assigns}}}},
      {sort_in_loop},
      {too_many_returns, &Smells::too_many_returns, {{{"max_returns", &Smells::max_returns}}}},
      {tuple_packing, &Smells::tuple_packing, {{{"max_tuple_return", &Smells::max_tuple_return}}}},
      {unnecessary_nested_if},
  }};
}();

// The build fails if any row stands away from its kind's index, because lookups index the array by
// kind and never search it.
static_assert(rows_in_kind_order(kKindSettings), "a smell kind's row stands at its index");

}  // namespace

// Valid because of the compile-time row check above: the row at a kind's index is that kind's row.
const KindSettings& kind_settings(SmellKind kind) { return kKindSettings[static_cast<std::size_t>(kind)]; }

const RuleKnob* find_rule_knob(SmellKind kind, std::string_view key) {
  // Unused slots carry an empty key, so without this early return an empty key would match such a
  // slot and hand back a knob whose member points nowhere.
  if (key.empty()) return nullptr;
  for (const RuleKnob& knob : kind_settings(kind).knobs) {
    if (knob.key == key) return &knob;
  }
  return nullptr;
}

}  // namespace ravlet
