/*
 * Checks that smell kinds and action levels are read from text, integer indexes and JSON values
 * only by their exact names. Rejected input yields a message that quotes it and lists the accepted
 * names. Each kind is written to nlohmann::json and read back unchanged, and action levels are
 * compared by severity. The read functions return an Expected holding either the value or an error
 * whose message the tests match exactly, while nlohmann's get throws instead.
 */
#include "findings/vocabulary_json.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace ravlet {
namespace {

// The accepted action level names in the order the error message lists them; the tests append this
// after "expected one of ", so renaming or reordering a level breaks every expected message.
const std::string kLevelNames = "`must_fix`, `warning`, `advisory`, `info`";

TEST(VocabularyJsonTest, SmellKindNamesReadExactly) {
  EXPECT_EQ(*read_smell_kind("magic_numbers"), SmellKind::magic_numbers);
  // The enum value is the kind's position: magic_numbers sits at 19, magic_string_default at 18
  // and data_clump at 1, so inserting a kind before them shifts these numbers.
  EXPECT_EQ(static_cast<int>(*read_smell_kind("magic_numbers")), 19);
  EXPECT_EQ(static_cast<int>(*read_smell_kind("magic_string_default")), 18);
  EXPECT_EQ(static_cast<int>(*read_smell_kind("data_clump")), 1);
  // Upper case, a leading space, a hyphen, the empty string and an unrelated word each fail. The
  // message starts with the rejected text in backticks and then the list of names, which is long,
  // so only its start and end are checked.
  for (std::string bad : {"DATA_CLUMP", " data_clump", "data-clump", "", "smells"}) {
    Expected<SmellKind> read = read_smell_kind(bad);
    ASSERT_FALSE(read) << bad;
    EXPECT_TRUE(read.error().message().starts_with("unknown variant `" + bad +
                                                   "`, expected one of `boolean_blindness`, `data_clump`, "))
        << read.error().message();
    EXPECT_TRUE(read.error().message().ends_with("`tuple_packing`, `unnecessary_nested_if`"));
  }
}

// Indexes 0 through 35 map to the 36 kinds. Both 36 and a signed -1 report the same range, with
// the integer shown as it was given.
TEST(VocabularyJsonTest, SmellKindIndexesReadUpTo35) {
  EXPECT_EQ(*read_smell_kind_index(std::uint64_t{35}), SmellKind::unnecessary_nested_if);
  EXPECT_EQ(*read_smell_kind_index(std::uint64_t{0}), SmellKind::boolean_blindness);
  EXPECT_EQ(read_smell_kind_index(std::uint64_t{36}).error().message(),
            "invalid value: integer `36`, expected variant index 0 <= i < 36");
  EXPECT_EQ(read_smell_kind_index(std::int64_t{-1}).error().message(),
            "invalid value: integer `-1`, expected variant index 0 <= i < 36");
}

// Only the underscore spelling is accepted here, so "must-fix" fails, and so does the capitalised
// "Info", each with the full list of names.
TEST(VocabularyJsonTest, ActionLevelsReadWithoutTheCommandLineAlias) {
  EXPECT_EQ(*read_action_level("advisory"), ActionLevel::advisory);
  EXPECT_EQ(read_action_level("must-fix").error().message(),
            "unknown variant `must-fix`, expected one of " + kLevelNames);
  EXPECT_EQ(read_action_level("Info").error().message(), "unknown variant `Info`, expected one of " + kLevelNames);
}

// A JSON string is read as a name and a JSON integer as an index, with both json and ordered_json.
// A boolean is rejected with a type message, and action levels take no integer index, so 1 fails.
TEST(VocabularyJsonTest, JsonValuesReadByNameOrIndex) {
  EXPECT_EQ(*smell_kind_from_json(nlohmann::json("nested_ternary")), SmellKind::nested_ternary);
  EXPECT_EQ(*smell_kind_from_json(nlohmann::ordered_json(25)), SmellKind::n_plus_one_call);
  EXPECT_FALSE(smell_kind_from_json(nlohmann::json(36)));
  EXPECT_EQ(smell_kind_from_json(nlohmann::json(true)).error().message(),
            "invalid type: boolean, expected a variant name");
  EXPECT_EQ(*action_level_from_json(nlohmann::json("warning")), ActionLevel::warning);
  EXPECT_FALSE(action_level_from_json(nlohmann::json(1)));
}

// Writing a kind yields its quoted name. The record is dumped with an indent of 2 to show that
// indented output parses back to the same kind and level.
TEST(VocabularyJsonTest, EveryKindRoundTripsThroughCompactAndIndentedJson) {
  for (SmellKind kind : all_smell_kinds()) {
    nlohmann::json written = kind;
    EXPECT_EQ(written.dump(), fmt::format("\"{}\"", smell_kind_name(kind)));
    EXPECT_EQ(nlohmann::json::parse(written.dump()).get<SmellKind>(), kind);
    nlohmann::ordered_json record = {{"kind", kind}, {"action", ActionLevel::info}};
    nlohmann::ordered_json back = nlohmann::ordered_json::parse(record.dump(2));
    EXPECT_EQ(back["kind"].get<SmellKind>(), kind);
    EXPECT_EQ(back["action"].get<ActionLevel>(), ActionLevel::info);
  }
}

// Through nlohmann's get, an unknown name or an integer throws a json exception rather than giving
// an enum value.
TEST(VocabularyJsonTest, GetRejectsUnknownNamesInsteadOfReadingBytes) {
  EXPECT_THROW((void)nlohmann::json("no_such_kind").get<SmellKind>(), nlohmann::json::exception);
  EXPECT_THROW((void)nlohmann::json(0).get<ActionLevel>(), nlohmann::json::exception);
}

// must_fix ranks above warning, which ranks above advisory and info; a level also counts as at or
// above itself.
TEST(ActionLevelTest, AtOrAboveComparesSeverity) {
  struct Case {
    ActionLevel finding;
    ActionLevel level;
    bool at_or_above;
  };
  const Case cases[] = {
      {ActionLevel::warning, ActionLevel::advisory, true}, {ActionLevel::warning, ActionLevel::info, true},
      {ActionLevel::warning, ActionLevel::warning, true},  {ActionLevel::warning, ActionLevel::must_fix, false},
      {ActionLevel::must_fix, ActionLevel::info, true},    {ActionLevel::info, ActionLevel::must_fix, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_at_or_above(c.finding, c.level), c.at_or_above)
        << action_level_name(c.finding) << " vs " << action_level_name(c.level);
  }
}

}  // namespace
}  // namespace ravlet
