/*
 * Checks that check_toml_nesting accepts ordinary and dot-heavy documents but rejects one that
 * goes past 256 levels of nesting. Depth can come from dotted keys, table headers, keys in inline
 * tables, nested arrays or nested inline tables. The error names the line where the limit is
 * passed.
 */
#include "util/toml_nesting.h"

#include <gtest/gtest.h>

#include <string>

namespace ravlet {
namespace {

// Concatenates count copies of piece. A count of zero or less gives an empty string.
std::string repeated(std::string_view piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

// Only key segments and nesting count: dots inside values, strings and comments do not, however
// many there are.
TEST(TomlNestingTest, CountsKeySegmentsAndNestingOnly) {
  struct Case {
    std::string name;
    std::string text;
    std::string error;  // empty: passes
  };
  // These are a thousand decimal points on one line. If they counted as key dots, the document
  // would pass 256.
  const std::string floats = "x = [" + repeated("1.5, ", 1000) + "]\n";
  // The 256 and 257 segment cases pin the limit exactly. The last case shows that depth opened by
  // brackets is released when they close, so a thousand lines of nested arrays never add up.
  const Case cases[] = {
      {"ordinary document", "[tool.ravlet]\nexclude = [\"a.b\"]\n[tool.ravlet.cycles]\nx.y.z = 1\n", ""},
      {"many floats on one line", floats, ""},
      {"dots in strings and comments",
       "a = \"" + repeated(".", 1000) + "\" # " + repeated(".", 1000) + "\nb = '''\n" + repeated("x.", 1000) +
           "\n'''\nc = \"\"\"q\\\"\"\"\"\"\n\"k.\".l = 1\n",
       ""},
      {"key of 256 segments", "a" + repeated(".a", 255) + " = 1\n", ""},
      {"key of 257 segments", "a" + repeated(".a", 256) + " = 1\n", "TOML nested deeper than 256 levels (line 1)"},
      {"deep table header", "x = 1\n[" + repeated("a.", 300) + "a]\n", "TOML nested deeper than 256 levels (line 2)"},
      {"deep key inside an inline table", "t = {a" + repeated(".a", 300) + " = 1}\n",
       "TOML nested deeper than 256 levels (line 1)"},
      {"deep key after a comma of an inline table", "t = {x = 1, a" + repeated(".a", 300) + " = 1}\n",
       "TOML nested deeper than 256 levels (line 1)"},
      {"nested arrays", "x = " + repeated("[", 300) + repeated("]", 300) + "\n",
       "TOML nested deeper than 256 levels (line 1)"},
      {"nested inline tables", "x = " + repeated("{a = ", 300) + "1" + repeated("}", 300) + "\n",
       "TOML nested deeper than 256 levels (line 1)"},
      {"arrays closing each line", repeated("x = [[1], [2]]\n", 1000), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Status checked = check_toml_nesting(c.text);
    // A passing case must give a true Status, and the error chain is printed if it doesn't. A
    // failing case must match the full error text, including the 1-based line number.
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << checked.error().chain();
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().chain(), c.error);
    }
  }
}

}  // namespace
}  // namespace ravlet
