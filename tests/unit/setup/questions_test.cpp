/*
 * Checks prompt_confirm through an in-memory PromptStreams. ask() gathers every piece of written
 * text into Answered and feeds back one fixed line as the reply, so each test can read both the
 * prompt that was shown and the parsed answer.
 */
#include "setup/questions.h"

#include <gtest/gtest.h>

namespace ravlet {
namespace {

struct Answered {
  std::string written;
  Expected<bool> answer = false;
};

// A missing line reads as an empty reply through value_or, so std::nullopt and "" behave alike.
Answered ask(std::optional<std::string> line, bool default_yes) {
  Answered result;
  PromptStreams streams{
      [&](std::string_view text) -> Status {
        result.written += text;
        return {};
      },
      []() -> Status { return {}; },
      [&]() -> Expected<std::string> { return line.value_or(""); },
  };
  // The question holds a newline; the suffix test shows it written unchanged after a leading
  // newline, with the [Y/n] or [y/N] suffix after its last line.
  result.answer = prompt_confirm("Proceed?\nreally", default_yes, streams);
  return result;
}

// Spaces, tabs and a trailing \r are ignored and case does not matter. A reply that is empty or
// only whitespace takes default_yes, so "\t" with default_yes false gives false.
TEST(PromptConfirm, ReadsTheAnswer) {
  const struct {
    std::string line;
    bool default_yes;
    bool expected;
  } cases[] = {
      {"  YES  ", false, true}, {"Y", false, true}, {"No", true, false}, {"n\r", true, false},
      {"", true, true},        {"", false, false}, {"\t", false, false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.line);
    Answered result = ask(test.line, test.default_yes);
    ASSERT_TRUE(result.answer);
    EXPECT_EQ(*result.answer, test.expected);
  }
}

TEST(PromptConfirm, ShowsTheDefaultInTheSuffix) {
  EXPECT_EQ(ask("", true).written, "\nProceed?\nreally [Y/n] ");
  EXPECT_EQ(ask("", false).written, "\nProceed?\nreally [y/N] ");
}

// The error quotes the reply trimmed and lower-cased, so " Yep " appears as 'yep'.
TEST(PromptConfirm, RefusesOtherAnswersQuotingThemLowerCased) {
  for (const auto& [line, message] : {std::pair{"ja", "expected y or n, got 'ja'"},
                                      std::pair{" Yep ", "expected y or n, got 'yep'"}}) {
    Answered result = ask(line, true);
    ASSERT_FALSE(result.answer);
    EXPECT_EQ(result.answer.error().chain(), message);
  }
}

TEST(PromptConfirm, StreamFailuresCarryTheirStep) {
  PromptStreams streams{
      [](std::string_view) -> Status { return {}; },
      []() -> Status { return {}; },
      []() -> Expected<std::string> { return Error("closed"); },
  };
  auto unread = prompt_confirm("Q", true, streams);
  ASSERT_FALSE(unread);
  EXPECT_EQ(unread.error().chain(), "reading answer: closed");

  // Only write is swapped here and read still fails, yet the chain names writing: the prompt is
  // written before any read, and a failed write ends the call.
  streams.write = [](std::string_view) -> Status { return Error("gone"); };
  auto unwritten = prompt_confirm("Q", true, streams);
  ASSERT_FALSE(unwritten);
  EXPECT_EQ(unwritten.error().chain(), "writing prompt: gone");
}

}  // namespace
}  // namespace ravlet
