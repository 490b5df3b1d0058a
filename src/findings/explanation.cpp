#include "findings/explanation.h"

#include <array>

#include "findings/smell_kind.h"
#include "util/json_write.h"

namespace ravlet {
namespace {

struct PillarText {
  std::string_view term;
  std::string_view title;
  std::string_view explanation;
};

struct KindText {
  std::string_view title;
  std::string_view explanation;
};

constexpr PillarText kPillars[] = {
    {"duplication", "Duplication",
     "Structurally identical code appears in several places — extract a shared function so a change or fix happens once, not N times."},
    {"dead_code", "Dead Code",
     "A symbol nothing reachable references — likely safe to delete (the confidence tier says how sure Ravlet is, given dynamic use can hide a caller)."},
    {"cycles", "Import Cycle",
     "Modules that import each other in a loop — brittle to change and load-order dependent; break it by extracting the shared piece or inverting one dependency."},
    {"boundaries", "Boundary Violation",
     "An import crosses an architectural rule you configured (e.g. core importing api) — keep layered dependencies pointing one way."},
    {"smells", "Design Smell",
     "A structural maintainability issue in a function or class (complexity, coupling, cohesion, typing) that makes the code harder to change safely."},
};

// Indexed by the kind's byte; the term is the kind's name.
constexpr std::array<KindText, kSmellKindCount> kSmellKinds = {{
    {"Boolean Blindness",  // boolean_blindness
     "Bare booleans whose meaning is invisible at the call site (`f(True, False)`) — use an enum or keyword args so calls read clearly."},
    {"Data Clump",  // data_clump
     "The same group of values is passed together through many functions — bundle them into one object or typed structure."},
    {"Deep Nesting",  // deep_nesting
     "Control flow nests many levels deep, hard to follow — flatten with early returns or extracted helpers."},
    {"Defensive Fallback Soup",  // defensive_fallback
     "Broad error handling and repeated empty defaults hide invalid states — validate the boundary and let unexpected failures remain visible."},
    {"Divergent Abstraction",  // divergent_abstraction
     "An abstraction has only two implementations that grow in different directions — remove the forced common type or narrow it to genuine shared behavior."},
    {"Divergent Change",  // divergent_change
     "One module gets edited for many unrelated reasons — it has too many responsibilities; split it along those axes."},
    {"Feature Envy",  // feature_envy
     "A method uses another object's data more than its own — move it onto the class that owns that data."},
    {"God Module",  // god_module
     "A module that too much of the codebase depends on (high centrality) — a coupling and change-risk hotspot; split its responsibilities."},
    {"Heavy Nested Function",  // heavy_nested_function
     "An inner/nested function that grew large and logic-heavy — promote it to a top-level, testable function."},
    {"High Cognitive Complexity",  // high_cognitive_complexity
     "Hard for a human to follow — nested branches and loops weighted by depth; simplify or break it up."},
    {"High Cyclomatic Complexity",  // high_complexity
     "Many independent paths through the function, so it's hard to test fully — decompose it."},
    {"Implicit Schema",  // implicit_schema
     "A dict/object accessed by many string keys — an unwritten schema; model it as a typed structure."},
    {"Inappropriate Intimacy",  // inappropriate_intimacy
     "Two classes each reach into the other's internals, so neither can change independently — narrow the shared surface or merge them."},
    {"Large Class",  // large_class
     "A class with too many methods/responsibilities — split it into focused classes."},
    {"Literal Membership",  // literal_membership
     "Branching on membership in a literal string list (`x in ['a','b']`) — stringly-typed categories; use an Enum."},
    {"Long Function",  // long_function
     "Too many lines to grasp at once — extract cohesive pieces."},
    {"Long Parameter List",  // long_parameter_list
     "Too many parameters — group related ones into an object, or the function is doing too much."},
    {"Loose Typing",  // loose_typing
     "A public signature leans on vague types (`Any`/untyped/overly broad) — tighten annotations so callers and tools know the contract."},
    {"Magic String Default",  // magic_string_default
     "A fallback empty or one-character string is standing in for an optional/nullable value (`or \"\"`, `|| \"?\"`) — the contract is hiding in a sentinel; prefer a nullable/optional string or a dedicated sum type."},
    {"Magic Numbers",  // magic_numbers
     "Unexplained numeric literals in logic — name them as constants so their intent is clear."},
    {"Message Chain",  // message_chain
     "A long `a.b.c.d` access chain couples the caller to a deep object graph (Law of Demeter) — ask the immediate collaborator instead."},
    {"Mutated Parameter",  // mutated_parameter
     "The function mutates a caller's argument in place — a hidden side effect; return a new value instead."},
    {"Narrating Code",  // narrating_code
     "A function is packed with explanatory comments — prefer clearer names or extracted helpers, keeping comments for why."},
    {"Nested Loop",  // nested_loop
     "A loop is nested directly or through a helper called inside a loop — work grows multiplicatively; combine passes or pre-index the data."},
    {"Nested Ternary",  // nested_ternary
     "A conditional expression contains another conditional expression, forcing readers to match several branches mentally — extract the result into a named function or flatten it into if statements with early returns."},
    {"N+1 Loop Call",  // n_plus_one_call
     "An external-looking call runs once per loop item — prefer a bulk query/request or prefetch so work scales by batch, not item."},
    {"Reassigned Parameter",  // reassigned_parameter
     "A parameter is rebound to a new value inside the body — confusing; use a separate local."},
    {"Redundant Validation",  // redundant_validation
     "The same condition is checked repeatedly in one function — establish the invariant once and simplify the later path."},
    {"Refused Bequest",  // refused_bequest
     "A subclass inherits methods/fields it doesn't use or stubs out — the inheritance is wrong; prefer composition."},
    {"Repeated Iteration",  // repeated_iteration
     "The same collection is iterated several times in one scope — fuse the passes so the data is scanned once."},
    {"Shotgun Surgery Hazard",  // shotgun_surgery_hazard
     "A symbol so widely depended-on that one change ripples across many modules — a blast-radius hotspot."},
    {"Split Variable",  // split_variable
     "One local is reassigned to mean different things at different points — use distinct, single-purpose bindings."},
    {"Sort In Loop",  // sort_in_loop
     "A collection is sorted inside a loop — hoist sorting or maintain ordered data to avoid repeated O(n log n) work."},
    {"Too Many Returns",  // too_many_returns
     "Many exit points make the function's flow hard to follow — consolidate, or it's doing too much."},
    {"Tuple Packing",  // tuple_packing
     "Data passed as positional tuples whose fields aren't named — use a named structure so meaning is explicit."},
    {"Unnecessary Nested If",  // unnecessary_nested_if
     "An `if` whose only body is another `if`, with no else path — combine the conditions with `and`/`&&` to flatten the control flow."},
}};

Explanation pillar_explanation(const PillarText& pillar) {
  return build_explanation(pillar.term, pillar.title, pillar.explanation);
}

Explanation kind_explanation(SmellKind kind) {
  const KindText& text = kSmellKinds[static_cast<std::size_t>(kind)];
  return build_explanation(smell_kind_name(kind), text.title, text.explanation);
}

}  // namespace

Explanation build_explanation(std::string_view term, std::string_view title, std::string_view explanation) {
  return Explanation{std::string(term), std::string(title), std::string(explanation)};
}

std::optional<Explanation> explanation_for_term(std::string_view term) {
  for (const PillarText& pillar : kPillars) {
    if (pillar.term == term) return pillar_explanation(pillar);
  }
  if (std::optional<SmellKind> kind = smell_kind_from_name(term)) return kind_explanation(*kind);
  return std::nullopt;
}

std::vector<Explanation> all_explanations() {
  std::vector<Explanation> result;
  result.reserve(std::size(kPillars) + kSmellKindCount);
  for (const PillarText& pillar : kPillars) result.push_back(pillar_explanation(pillar));
  for (SmellKind kind : all_smell_kinds()) result.push_back(kind_explanation(kind));
  return result;
}

namespace {

void write_explanation(JsonWriter& writer, const Explanation& explanation) {
  writer.begin_object();
  writer.key("term").text(explanation.term);
  writer.key("title").text(explanation.title);
  writer.key("explanation").text(explanation.explanation);
  writer.end_object();
}

}  // namespace

std::string explanation_to_json_text(const Explanation& explanation) {
  std::string text;
  JsonWriter writer(text);
  write_explanation(writer, explanation);
  return text;
}

std::string explanations_to_json_text(std::span<const Explanation> explanations) {
  std::string text;
  JsonWriter writer(text);
  writer.begin_array();
  for (const Explanation& explanation : explanations) write_explanation(writer, explanation);
  writer.end_array();
  return text;
}

}  // namespace ravlet
