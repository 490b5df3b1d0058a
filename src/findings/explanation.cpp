/*
 * Builds plain-English explanations for the five finding pillars from a fixed table and for the
 * smell kinds from `smell_kind_text`, and writes them as compact JSON. Lookup by term tries the
 * pillar table first and the smell-kind names second. The full list gives the pillars in table
 * order, then every smell kind. One private writer spells each object, so a single explanation and
 * an array of them share one shape.
 */
#include "findings/explanation.h"

#include <array>

#include "findings/smell_kind.h"
#include "util/json_write.h"

namespace ravlet {
namespace {

// Views of string literals, so the table can be `constexpr`; the texts become owned strings only
// when an `Explanation` is built from them.
struct PillarText {
  std::string_view term;
  std::string_view title;
  std::string_view explanation;
};

// The order of these rows is the order in which `all_explanations` lists the pillars. `term` is
// the exact key that `explanation_for_term` compares against.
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

Explanation pillar_explanation(const PillarText& pillar) {
  return build_explanation(pillar.term, pillar.title, pillar.explanation);
}

Explanation kind_explanation(SmellKind kind) {
  const SmellKindText& text = smell_kind_text(kind);
  return build_explanation(text.name, text.title, text.explanation);
}

}  // namespace

Explanation build_explanation(std::string_view term, std::string_view title, std::string_view explanation) {
  return Explanation{std::string(term), std::string(title), std::string(explanation)};
}

// Linear scan. A pillar key wins over a smell-kind name spelled the same way, and an unknown or
// empty term gives `std::nullopt`.
std::optional<Explanation> explanation_for_term(std::string_view term) {
  for (const PillarText& pillar : kPillars) {
    if (pillar.term == term) return pillar_explanation(pillar);
  }
  if (std::optional<SmellKind> kind = smell_kind_from_name(term)) return kind_explanation(*kind);
  return std::nullopt;
}

std::vector<Explanation> all_explanations() {
  std::vector<Explanation> result;
  // Sized for every pillar row plus the smell-kind count, so filling it in the two loops below
  // does not regrow it.
  result.reserve(std::size(kPillars) + kSmellKindCount);
  for (const PillarText& pillar : kPillars) result.push_back(pillar_explanation(pillar));
  for (SmellKind kind : all_smell_kinds()) result.push_back(kind_explanation(kind));
  return result;
}

namespace {

// Both the single and the array forms go through here, which keeps the key order (term, title,
// explanation) the same in each.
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
