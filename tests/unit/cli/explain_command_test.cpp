/*
 * Tests the explain command by running print_explanations with standard output captured through
 * the gtest hooks, then checking both the returned outcome and the exact text written. With no
 * term, every explanation is printed as a title line, an indented description line and a blank
 * line. With a known term, only that entry is printed, without the blank line. With an unknown
 * term, nothing is printed and the error lists the known terms. The last test checks
 * print_stdout_line on its own.
 */
#include "cli/explain_command.h"

#include <gtest/gtest.h>

#include "platform/stdout_line.h"

namespace ravlet::cli {
namespace {

// Pairs what print_explanations returned with everything it wrote to standard output during that
// one call.
struct Printed {
  Expected<int> outcome;
  std::string stdout_text;
};

Printed explain(std::optional<std::string> term) {
  // Capture has to start before the call and be collected right after it, so the printed text
  // lands here instead of in the test log.
  testing::internal::CaptureStdout();
  Expected<int> outcome = print_explanations(term);
  std::string text = testing::internal::GetCapturedStdout();
  return {std::move(outcome), std::move(text)};
}

// Splits on '\n' and drops the breaks; since the loop stops once start reaches the size, a final
// break adds no empty last element, e.g. "a\n\nb\n" gives "a", "", "b".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

TEST(ExplainCommandTest, ListsEveryExplanationFollowedByABlankLine) {
  Printed printed = explain(std::nullopt);
  ASSERT_TRUE(printed.outcome);
  EXPECT_EQ(*printed.outcome, 0);
  std::vector<std::string> lines = lines_of(printed.stdout_text);
  ASSERT_EQ(lines.size(), 123u);
  EXPECT_EQ(lines[0], "Duplication (duplication)");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[15], "Boolean Blindness (boolean_blindness)");
  EXPECT_EQ(lines[120], "Unnecessary Nested If (unnecessary_nested_if)");
  EXPECT_EQ(lines[121],
            "  An `if` whose only body is another `if`, with no else path — combine the conditions with `and`/`&&` to "
            "flatten the control flow.");
  EXPECT_EQ(lines[122], "");
}

TEST(ExplainCommandTest, PrintsOneTermWithoutTrailingBlankLine) {
  Printed printed = explain("smells");
  ASSERT_TRUE(printed.outcome);
  EXPECT_EQ(printed.stdout_text,
            "Design Smell (smells)\n"
            "  A structural maintainability issue in a function or class (complexity, coupling, cohesion, typing) that "
            "makes the code harder to change safely.\n");
}

TEST(ExplainCommandTest, UnknownTermIsAnErrorListingEveryTerm) {
  // Matching is exact: a capitalised name, a hyphen for the underscore, or an empty term are all
  // unknown.
  for (std::string term : {"Smells", "dead-code", ""}) {
    Printed printed = explain(term);
    ASSERT_FALSE(printed.outcome) << term;
    EXPECT_EQ(printed.stdout_text, "");
    const std::string& message = printed.outcome.error().message();
    // The error quotes the term and then lists the known terms in print order, comma separated;
    // only the start and end of that list are pinned here.
    EXPECT_TRUE(message.starts_with("unknown term '" + term +
                                    "'. Known: duplication, dead_code, cycles, boundaries, smells, boolean_blindness, "
                                    "data_clump, "))
        << message;
    EXPECT_TRUE(message.ends_with(", tuple_packing, unnecessary_nested_if")) << message;
  }
}

// An empty text still prints its line break, so a blank line needs no special call.
TEST(StdoutLineTest, EmptyTextIsJustALineBreak) {
  testing::internal::CaptureStdout();
  ASSERT_TRUE(print_stdout_line(""));
  ASSERT_TRUE(print_stdout_line("a"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\na\n");
}

}  // namespace
}  // namespace ravlet::cli
