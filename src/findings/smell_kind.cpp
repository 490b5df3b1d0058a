/*
 * Holds each smell kind's words (name, title, explanation) in one table built at compile time, and
 * answers every lookup from it: by kind through direct indexing, by name through a linear search,
 * and the full list of kinds by reading the table's kind column. A static_assert ties the table to
 * the enumeration, so a row out of place stops the build instead of giving one kind another's
 * text. Only smell_kind_from_index leaves the table alone; it relies on the enumerators running
 * densely from zero.
 */
#include "findings/smell_kind.h"

namespace ravlet {
namespace {

// One row per kind, in index order.
constexpr std::array<SmellKindText, kSmellKindCount> kSmellKindTexts = [] {
  using enum SmellKind;
  // The array's size is fixed at kSmellKindCount, so an extra row fails to compile. A missing row
  // does not: it leaves a value-initialized row at the end whose kind is the first enumerator. The
  // check below then rejects it, because that kind does not match the row's index.
  return std::array<SmellKindText, kSmellKindCount>{{
      {boolean_blindness, "boolean_blindness", "Boolean Blindness",
       "Bare booleans whose meaning is invisible at the call site (`f(True, False)`) — use an enum or keyword args so calls read clearly."},
      {data_clump, "data_clump", "Data Clump",
       "The same group of values is passed together through many functions — bundle them into one object or typed structure."},
      {deep_nesting, "deep_nesting", "Deep Nesting",
       "Control flow nests many levels deep, hard to follow — flatten with early returns or extracted helpers."},
      {defensive_fallback, "defensive_fallback", "Defensive Fallback Soup",
       "Broad error handling and repeated empty defaults hide invalid states — validate the boundary and let unexpected failures remain visible."},
      {divergent_abstraction, "divergent_abstraction", "Divergent Abstraction",
       "An abstraction has only two implementations that grow in different directions — remove the forced common type or narrow it to genuine shared behavior."},
      {divergent_change, "divergent_change", "Divergent Change",
       "One module gets edited for many unrelated reasons — it has too many responsibilities; split it along those axes."},
      {feature_envy, "feature_envy", "Feature Envy",
       "A method uses another object's data more than its own — move it onto the class that owns that data."},
      {god_module, "god_module", "God Module",
       "A module that too much of the codebase depends on (high centrality) — a coupling and change-risk hotspot; split its responsibilities."},
      {heavy_nested_function, "heavy_nested_function", "Heavy Nested Function",
       "An inner/nested function that grew large and logic-heavy — promote it to a top-level, testable function."},
      {high_cognitive_complexity, "high_cognitive_complexity", "High Cognitive Complexity",
       "Hard for a human to follow — nested branches and loops weighted by depth; simplify or break it up."},
      {high_complexity, "high_complexity", "High Cyclomatic Complexity",
       "Many independent paths through the function, so it's hard to test fully — decompose it."},
      {implicit_schema, "implicit_schema", "Implicit Schema",
       "A dict/object accessed by many string keys — an unwritten schema; model it as a typed structure."},
      {inappropriate_intimacy, "inappropriate_intimacy", "Inappropriate Intimacy",
       "Two classes each reach into the other's internals, so neither can change independently — narrow the shared surface or merge them."},
      {large_class, "large_class", "Large Class",
       "A class with too many methods/responsibilities — split it into focused classes."},
      {literal_membership, "literal_membership", "Literal Membership",
       "Branching on membership in a literal string list (`x in ['a','b']`) — stringly-typed categories; use an Enum."},
      {long_function, "long_function", "Long Function", "Too many lines to grasp at once — extract cohesive pieces."},
      {long_parameter_list, "long_parameter_list", "Long Parameter List",
       "Too many parameters — group related ones into an object, or the function is doing too much."},
      {loose_typing, "loose_typing", "Loose Typing",
       "A public signature leans on vague types (`Any`/untyped/overly broad) — tighten annotations so callers and tools know the contract."},
      {magic_string_default, "magic_string_default", "Magic String Default",
       "A fallback empty or one-character string is standing in for an optional/nullable value (`or \"\"`, `|| \"?\"`) — the contract is hiding in a sentinel; prefer a nullable/optional string or a dedicated sum type."},
      {magic_numbers, "magic_numbers", "Magic Numbers",
       "Unexplained numeric literals in logic — name them as constants so their intent is clear."},
      {message_chain, "message_chain", "Message Chain",
       "A long `a.b.c.d` access chain couples the caller to a deep object graph (Law of Demeter) — ask the immediate collaborator instead."},
      {mutated_parameter, "mutated_parameter", "Mutated Parameter",
       "The function mutates a caller's argument in place — a hidden side effect; return a new value instead."},
      {narrating_code, "narrating_code", "Narrating Code",
       "A function is packed with explanatory comments — prefer clearer names or extracted helpers, keeping comments for why."},
      {nested_loop, "nested_loop", "Nested Loop",
       "A loop is nested directly or through a helper called inside a loop — work grows multiplicatively; combine passes or pre-index the data."},
      {nested_ternary, "nested_ternary", "Nested Ternary",
       "A conditional expression contains another conditional expression, forcing readers to match several branches mentally — extract the result into a named function or flatten it into if statements with early returns."},
      {n_plus_one_call, "n_plus_one_call", "N+1 Loop Call",
       "An external-looking call runs once per loop item — prefer a bulk query/request or prefetch so work scales by batch, not item."},
      {reassigned_parameter, "reassigned_parameter", "Reassigned Parameter",
       "A parameter is rebound to a new value inside the body — confusing; use a separate local."},
      {redundant_validation, "redundant_validation", "Redundant Validation",
       "The same condition is checked repeatedly in one function — establish the invariant once and simplify the later path."},
      {refused_bequest, "refused_bequest", "Refused Bequest",
       "A subclass inherits methods/fields it doesn't use or stubs out — the inheritance is wrong; prefer composition."},
      {repeated_iteration, "repeated_iteration", "Repeated Iteration",
       "The same collection is iterated several times in one scope — fuse the passes so the data is scanned once."},
      {shotgun_surgery_hazard, "shotgun_surgery_hazard", "Shotgun Surgery Hazard",
       "A symbol so widely depended-on that one change ripples across many modules — a blast-radius hotspot."},
      {split_variable, "split_variable", "Split Variable",
       "One local is reassigned to mean different things at different points — use distinct, single-purpose bindings."},
      {sort_in_loop, "sort_in_loop", "Sort In Loop",
       "A collection is sorted inside a loop — hoist sorting or maintain ordered data to avoid repeated O(n log n) work."},
      {too_many_returns, "too_many_returns", "Too Many Returns",
       "Many exit points make the function's flow hard to follow — consolidate, or it's doing too much."},
      {tuple_packing, "tuple_packing", "Tuple Packing",
       "Data passed as positional tuples whose fields aren't named — use a named structure so meaning is explicit."},
      {unnecessary_nested_if, "unnecessary_nested_if", "Unnecessary Nested If",
       "An `if` whose only body is another `if`, with no else path — combine the conditions with `and`/`&&` to flatten the control flow."},
  }};
}();

// Runs at compile time over every row. Swapping two rows, or putting a new kind's row anywhere but
// at its enumerator's index, breaks the build. Without this check, smell_kind_text would silently
// return the wrong kind's words.
static_assert(rows_in_kind_order(kSmellKindTexts), "a smell kind's row stands at its index");

}  // namespace

// Indexes the table by the enumerator's value without any bounds check; the assert above is what
// makes row i belong to kind i. The argument must therefore be a declared enumerator, so an
// integer read from a stored file should pass through smell_kind_from_index first.
const SmellKindText& smell_kind_text(SmellKind kind) { return kSmellKindTexts[static_cast<std::size_t>(kind)]; }

// Returns the snake_case name that smell_kind_from_name matches, for example long_function gives
// "long_function". The view points into the static table, so it stays valid for the whole program.
std::string_view smell_kind_name(SmellKind kind) { return smell_kind_text(kind).name; }

const std::array<SmellKind, kSmellKindCount>& all_smell_kinds() {
  // Built once, on first call, from the table's kind column. Because the rows stand in index
  // order, result[i] is the kind whose value is i; for example element 15 is long_function.
  static constexpr auto kinds = [] {
    std::array<SmellKind, kSmellKindCount> result{};
    for (std::size_t i = 0; i < kSmellKindCount; ++i) result[i] = kSmellKindTexts[i].kind;
    return result;
  }();
  return kinds;
}

// Compares exactly, byte for byte, against each row in turn, so "Long_Function" or "long-function"
// gives nullopt. No two rows share a name, so the first match is the only one.
std::optional<SmellKind> smell_kind_from_name(std::string_view name) {
  for (const SmellKindText& text : kSmellKindTexts) {
    if (text.name == name) return text.kind;
  }
  return std::nullopt;
}

// Accepts 0 through kSmellKindCount - 1 and casts directly, which works because the enumerators
// are numbered from zero without gaps; an index equal to the count or above returns nullopt. The
// guard keeps a stored index from producing a SmellKind with no row in the table.
std::optional<SmellKind> smell_kind_from_index(std::uint64_t index) {
  if (index >= kSmellKindCount) return std::nullopt;
  return static_cast<SmellKind>(index);
}

}  // namespace ravlet
