/*
 * Checks the explanation catalog: lookup by exact term, the size and order of the full list, exact
 * titles and texts, and the compact JSON form with fields in term, title, explanation order.
 */
#include "findings/explanation.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "findings/smell_kind.h"

namespace ravlet {
namespace {

TEST(ExplanationTest, LookupIsExactAndCaseSensitive) {
  ASSERT_TRUE(explanation_for_term("dead_code"));
  EXPECT_EQ(explanation_for_term("dead_code")->title, "Dead Code");
  // Hyphens, other letter cases, a leading space and the empty string must all miss.
  for (std::string_view miss : {"dead-code", "DEAD_CODE", "Dead_Code", "", " dead_code", "smell"}) {
    EXPECT_FALSE(explanation_for_term(miss)) << miss;
  }
  std::optional<Explanation> last = explanation_for_term("unnecessary_nested_if");
  ASSERT_TRUE(last);
  EXPECT_EQ(last->title, "Unnecessary Nested If");
  // "smells" is a pillar term and resolves to the Design Smell entry, not to any single kind.
  EXPECT_EQ(explanation_for_term("smells")->title, "Design Smell");
}

TEST(ExplanationTest, FullListHasPillarsThenKindsInIndexOrder) {
  std::vector<Explanation> all = all_explanations();
  // There are 41 entries: the five pillar terms at 0 to 4, then each smell kind at 5 plus its
  // index, with the last kind at 40.
  ASSERT_EQ(all.size(), 41u);
  const std::vector<std::string> pillars = {"duplication", "dead_code", "cycles", "boundaries", "smells"};
  for (std::size_t i = 0; i < pillars.size(); ++i) EXPECT_EQ(all[i].term, pillars[i]);
  for (SmellKind kind : all_smell_kinds()) {
    const Explanation& entry = all[5 + static_cast<std::size_t>(kind)];
    EXPECT_EQ(entry.term, smell_kind_name(kind));
    EXPECT_FALSE(entry.title.empty());
    EXPECT_FALSE(entry.explanation.empty());
  }
  EXPECT_EQ(all[5].term, "boolean_blindness");
  EXPECT_EQ(all[40].term, "unnecessary_nested_if");
  // magic_string_default comes before magic_numbers, the reverse of alphabetical order, which
  // shows that the list follows kind indices.
  EXPECT_EQ(all[23].term, "magic_string_default");
  EXPECT_EQ(all[24].term, "magic_numbers");
  // Every listed term finds itself, so the list and the lookup never drift apart.
  for (const Explanation& entry : all) EXPECT_EQ(explanation_for_term(entry.term), entry);
}

TEST(ExplanationTest, TextsKeepTheirPunctuation) {
  EXPECT_EQ(explanation_for_term("magic_string_default")->explanation,
            "A fallback empty or one-character string is standing in for an optional/nullable value (`or \"\"`, "
            "`|| \"?\"`) — the contract is hiding in a sentinel; prefer a nullable/optional string or a dedicated sum "
            "type.");
  EXPECT_EQ(explanation_for_term("n_plus_one_call")->title, "N+1 Loop Call");
  EXPECT_EQ(explanation_for_term("high_complexity")->title, "High Cyclomatic Complexity");
  EXPECT_EQ(explanation_for_term("defensive_fallback")->title, "Defensive Fallback Soup");
}

TEST(ExplanationTest, JsonFormIsOneCompactLineInFieldOrder) {
  EXPECT_EQ(explanation_to_json_text(*explanation_for_term("cycles")),
            "{\"term\":\"cycles\",\"title\":\"Import Cycle\",\"explanation\":\"Modules that import each other in a "
            "loop — brittle to change and load-order dependent; break it by extracting the shared piece or inverting "
            "one dependency.\"}");
  // The quotes in the title and the newline in the explanation must come out escaped. An empty
  // list still gives a pair of brackets.
  std::vector<Explanation> two = {build_explanation("a", "A \"quoted\"", "x"), build_explanation("b", "B", "y\nz")};
  EXPECT_EQ(explanations_to_json_text(two),
            "[{\"term\":\"a\",\"title\":\"A \\\"quoted\\\"\",\"explanation\":\"x\"},"
            "{\"term\":\"b\",\"title\":\"B\",\"explanation\":\"y\\nz\"}]");
  EXPECT_EQ(explanations_to_json_text({}), "[]");
}

}  // namespace
}  // namespace ravlet
