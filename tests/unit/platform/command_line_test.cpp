/*
 * Tests the Windows command-line helpers. quote_windows_argument turns one word into command-line
 * text, and split_windows_command_line reads a line back into words. batch_file_command builds a
 * line for cmd to run a batch file, or returns an error for a word it cannot carry. Quoting each
 * word and splitting the joined line must give the same list back.
 */
#include <gtest/gtest.h>

#include "platform/command_line.h"

namespace ravlet::platform {
namespace {

// Hostile words a test runner may be handed: each must come back whole from the child's split.
const std::vector<std::string> kHostileWords = {
    "plain", "", "two words", "tab\there", "say \"hi\"", "\"", "trailing\\", "dir\\sub\\", "a\\\"b", "\\\\\"",
    "100%", "%PATH%", "a&b", "x|y", "c^d", "<in>", "-k", "--name=test_a or test_b", "caf\xc3\xa9", "!bang!",
};

// The program path holds a space, so it is quoted as well and must come back as the first word.
TEST(WindowsCommandLineTest, QuotedWordsSplitBackUnchanged) {
  std::string line = quote_windows_argument("C:\\Program Files\\runner.exe");
  for (const std::string& word : kHostileWords) line += " " + quote_windows_argument(word);
  std::vector<std::string> expected = {"C:\\Program Files\\runner.exe"};
  expected.insert(expected.end(), kHostileWords.begin(), kHostileWords.end());
  EXPECT_EQ(split_windows_command_line(line), expected);
}

// A word is quoted only when it is empty or holds a space or a quote. Backslashes are doubled only
// before a quote, so a\b stays as it is, while a trailing backslash inside quotes becomes two.
TEST(WindowsCommandLineTest, QuotesOnlyWhatNeedsIt) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},          {"", "\"\""},                    {"a b", "\"a b\""},
      {"a\\b", "a\\b"},            {"a\\ b\\", "\"a\\ b\\\\\""},    {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a&b", "a&b"},              {"a\\\"b", "\"a\\\\\\\"b\""},
  };
  for (const auto& [word, quoted] : cases) EXPECT_EQ(quote_windows_argument(word), quoted) << word;
}

// Three backslashes and a quote give one backslash and a literal quote. A doubled quote inside
// quotes gives one quote. Runs of spaces and tabs only separate words, and an unclosed quote runs
// to the end of the line.
TEST(WindowsCommandLineTest, SplitsByTheRuntimesRules) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"prog a b", {"prog", "a", "b"}},
      {"\"C:\\a b\\prog.exe\" x", {"C:\\a b\\prog.exe", "x"}},
      {"C:\\dir\\prog.exe \"\"", {"C:\\dir\\prog.exe", ""}},
      {"p a\\\\\\\"b", {"p", "a\\\"b"}},
      {"p \"a\"\"b\"", {"p", "a\"b"}},
      {"p  \t a   ", {"p", "a"}},
      {"p \"unterminated", {"p", "unterminated"}},
  };
  for (const auto& [line, words] : cases) EXPECT_EQ(split_windows_command_line(line), words) << line;
}

// Every word, the program included, is quoted, with its inner quotes doubled. The whole line gets
// one more pair of outer quotes, which is why it starts and ends with extra quotes. An empty word
// becomes a pair of quotes.
TEST(WindowsCommandLineTest, BatchFileCommandQuotesEveryWordForCmd) {
  auto command = batch_file_command("C:\\p\\node_modules\\.bin\\vitest.cmd", {"run", "a \"b\"", "x&y", "c^d", ""});
  ASSERT_TRUE(command);
  EXPECT_EQ(*command,
            "\"\"C:\\p\\node_modules\\.bin\\vitest.cmd\" \"run\" \"a \"\"b\"\"\" \"x&y\" \"c^d\" \"\"\"");
}

TEST(WindowsCommandLineTest, BatchFileCommandRefusesWhatCmdCannotCarry) {
  // The length 8 keeps the NUL byte inside the word; without it the string would stop at the NUL.
  for (const std::string& word : {std::string("line\nbreak"), std::string("carriage\rreturn"),
                                  std::string("nul\0byte", 8), std::string("100%"), std::string("%PATH%")}) {
    auto command = batch_file_command("C:\\run.cmd", {"ok", word});
    // Line breaks, a NUL byte and any % are refused with an error, so no command is built.
    ASSERT_FALSE(command) << word;
    EXPECT_TRUE(command.error().message().starts_with("cannot pass ")) << command.error().message();
    EXPECT_NE(command.error().message().find("to a batch file"), std::string::npos);
  }
}

}  // namespace
}  // namespace ravlet::platform
