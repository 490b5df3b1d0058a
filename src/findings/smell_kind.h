#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ravlet {

// The design-smell kinds. Index order is the canonical order everywhere; it is not alphabetical.
//
// A kind is a row in each table that knows it:
//   - its enumerator here: a new kind goes last, since stored files hold the index;
//   - its words (the name, and the title and explanation that `explain` and the legend show), in
//     index order in findings/smell_kind.cpp;
//   - its settings, each a member of `Smells` with its row in `kSmellSettings`, in
//     config/smells/settings.h, from which the configuration reads, writes and hashes them;
//   - its detector: the code in the family file of pilk/smells/ that it belongs to, and the kinds
//     each detector reports in the table of pilk/smells/smells.cpp.
// A kind with one setting touches these five files and no other.
enum class SmellKind : std::uint8_t {
  boolean_blindness,
  data_clump,
  deep_nesting,
  defensive_fallback,
  divergent_abstraction,
  divergent_change,
  feature_envy,
  god_module,
  heavy_nested_function,
  high_cognitive_complexity,
  high_complexity,
  implicit_schema,
  inappropriate_intimacy,
  large_class,
  literal_membership,
  long_function,
  long_parameter_list,
  loose_typing,
  magic_string_default,
  magic_numbers,
  message_chain,
  mutated_parameter,
  narrating_code,
  nested_loop,
  nested_ternary,
  n_plus_one_call,
  reassigned_parameter,
  redundant_validation,
  refused_bequest,
  repeated_iteration,
  shotgun_surgery_hazard,
  split_variable,
  sort_in_loop,
  too_many_returns,
  tuple_packing,
  unnecessary_nested_if,
};

// The kind that ends the enumeration: a new last kind takes its place here.
inline constexpr SmellKind kLastSmellKind = SmellKind::unnecessary_nested_if;
inline constexpr std::size_t kSmellKindCount = static_cast<std::size_t>(kLastSmellKind) + 1;

// A kind's words: its name, and the title and explanation that `explain` and the legend show.
struct SmellKindText {
  SmellKind kind;
  std::string_view name;
  std::string_view title;
  std::string_view explanation;
};

const SmellKindText& smell_kind_text(SmellKind kind);

// For the tables kept one row per kind: true when every row stands at its kind's index.
template <typename Row>
constexpr bool rows_in_kind_order(const std::array<Row, kSmellKindCount>& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (static_cast<std::size_t>(rows[i].kind) != i) return false;
  }
  return true;
}

std::string_view smell_kind_name(SmellKind kind);

// Every kind in index order.
const std::array<SmellKind, kSmellKindCount>& all_smell_kinds();

// Exact, case-sensitive match against the kinds' names.
std::optional<SmellKind> smell_kind_from_name(std::string_view name);

std::optional<SmellKind> smell_kind_from_index(std::uint64_t index);

}  // namespace ravlet
