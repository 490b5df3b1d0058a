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

}  // namespace
}  // namespace ravlet
