#include "findings/diagnostic.h"

#include <gtest/gtest.h>

#include <string>

namespace ravlet {
namespace {

TEST(DiagnosticTest, EveryStageHasItsTextAndALineNamesTheFileOnlyWhenThereIsOne) {
  struct Case {
    Diagnostic diagnostic;
    std::string line;
  };
  const Case cases[] = {
      {{Stage::config, std::nullopt, "unknown key `x` (ignored)"}, "[ravlet] config: unknown key `x` (ignored)"},
      {{Stage::discover, "./a", "Permission denied (os error 13)"},
       "[ravlet] discover: ./a: Permission denied (os error 13)"},
      {{Stage::diff, std::nullopt, "no diff"}, "[ravlet] diff: no diff"},
      {{Stage::parse, "./b.py", "reading ./b.py: gone"}, "[ravlet] parse: ./b.py: reading ./b.py: gone"},
      // No component produces this stage, but it still prints like the others.
      {{Stage::graph, std::nullopt, "m"}, "[ravlet] graph: m"},
      // An empty file name is still a file.
      {{Stage::parse, "", "m"}, "[ravlet] parse: : m"},
  };
  for (const Case& test : cases) EXPECT_EQ(format_diagnostic_line(test.diagnostic), test.line);
}

// A file name from the scanned tree cannot start a line of its own or steer the terminal; a
// message keeps its own line breaks (a tool's error may span lines), not those of the name.
// Bytes that are not UTF-8 show as U+FFFD, as the file identity spells them.
TEST(DiagnosticTest, ControlCharactersOfFileNamesAreShownEscaped) {
  const std::string name = "./x\n[ravlet] config: forged\x1b]0;t\x07\xc2\x9b.py";
  const std::string shown = "./x\\n[ravlet] config: forged\\u{1b}]0;t\\u{7}\\u{9b}.py";
  struct Case {
    Diagnostic diagnostic;
    std::string line;
  };
  const Case cases[] = {
      {{Stage::parse, name, "parsing " + name + ": bad"}, "[ravlet] parse: " + shown + ": parsing " + shown + ": bad"},
      {{Stage::discover, name, "not a regular file (named pipe); skipped"},
       "[ravlet] discover: " + shown + ": not a regular file (named pipe); skipped"},
      {{Stage::diff, std::nullopt, "failed: fatal: one\nhint: two\r\x1b[2J"},
       "[ravlet] diff: failed: fatal: one\nhint: two\\r\\u{1b}[2J"},
      {{Stage::parse, "./caf\xff\x9b.py", "reading ./caf\xff\x9b.py: stream did not contain valid UTF-8"},
       "[ravlet] parse: ./caf\uFFFD\uFFFD.py: reading ./caf\uFFFD\uFFFD.py: stream did not contain valid UTF-8"},
      {{Stage::diff, std::nullopt, "bad \xe2\x86 byte"}, "[ravlet] diff: bad \uFFFD byte"},
      // A backslash is an ordinary character.
      {{Stage::parse, "./x\\.py", "m"}, "[ravlet] parse: ./x\\.py: m"},
  };
  for (const Case& test : cases) EXPECT_EQ(format_diagnostic_line(test.diagnostic), test.line);
}

}  // namespace
}  // namespace ravlet
