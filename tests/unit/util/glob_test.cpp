/*
 * Checks Glob::parse and matching against a table of pattern, option and path rows. Each row runs
 * both through the Glob itself and through a GlobSet built from that one glob. Further tests pin
 * the exact error texts for malformed patterns and the 16-level brace limit. Others compare the
 * set's direct handling of common pattern shapes with the same pattern wrapped in braces, and
 * check how a GlobSet combines globs, copies and defaults. The last group covers compile_globs,
 * which builds a set from strings with the separator kept literal and stops at the first pattern
 * that fails to parse.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "util/glob.h"

namespace ravlet {
namespace {

// With literal_separator set, the table rows show that "*", "?" and character classes never match
// "/", and only a "**" standing as a whole component crosses directories; the other constant lets
// a single star cross as well.
constexpr GlobOptions kSeparatorLiteral{.literal_separator = true};
constexpr GlobOptions kStarCrossesSlash{.literal_separator = false};

// One row: the pattern is parsed with these options, then matched against the whole path, and
// expected is the answer both the Glob and a one-glob GlobSet must give.
struct MatchCase {
  const char* pattern;
  GlobOptions options;
  const char* path;
  bool expected;
};

// Names the row in failure output, e.g. {"*.py", kSeparatorLiteral, "a.py"} gives "pattern '*.py'
// (literal /) path 'a.py'".
std::string describe(const MatchCase& row) {
  return std::string("pattern '") + row.pattern + "' " +
         (row.options.literal_separator ? "(literal /)" : "(* crosses /)") + " path '" + row.path + "'";
}

TEST(GlobTest, MatchesWholePaths) {
  const MatchCase cases[] = {
      // A single star stays within one component; "**/" adds any number of leading directories.
      {"*.py", kSeparatorLiteral, "a.py", true},
      {"*.py", kSeparatorLiteral, "pkg/a.py", false},
      {"**/*.py", kSeparatorLiteral, "a.py", true},
      {"**/*.py", kSeparatorLiteral, "pkg/sub/a.py", true},
      {"**/*.py", kSeparatorLiteral, "a.pyc", false},
      {"pkg/*", kSeparatorLiteral, "pkg/a.py", true},
      {"pkg/*", kSeparatorLiteral, "pkg/sub/a.py", false},
      {"pkg/a.py", kSeparatorLiteral, "pkg/A.py", false},
      {"pkg/a.py", kSeparatorLiteral, "pkg/a.py", true},
      {"pkg/a.py", kSeparatorLiteral, "./pkg/a.py", false},
      {"", kSeparatorLiteral, "", true},
      {"", kSeparatorLiteral, "a", false},
      // Directory runs: a leading "./" or "/" is just more components for "**/" to take.
      {"**/tests/**", kSeparatorLiteral, "tests/a.py", true},
      {"**/tests/**", kSeparatorLiteral, "./tests/a.py", true},
      {"**/tests/**", kSeparatorLiteral, "a/tests/b/c.py", true},
      {"**/tests/**", kSeparatorLiteral, "/abs/tests/a.py", true},
      {"**/tests/**", kSeparatorLiteral, "a/tests", false},
      {"**/tests/**", kSeparatorLiteral, "a/mytests/b.py", false},
      {"**/tests/**", kSeparatorLiteral, "a/tests_x/b.py", false},
      {"**/build/**", kSeparatorLiteral, "build/x.py", true},
      {"**/node_modules/**", kSeparatorLiteral, "./web/node_modules/pkg/x.py", true},
      {"**/a/b/**", kSeparatorLiteral, "x/a/b/c", true},
      {"**/a/b/**", kSeparatorLiteral, "x/a/c/b/c", false},
      {"**/conftest.py", kSeparatorLiteral, "conftest.py", true},
      {"**/conftest.py", kSeparatorLiteral, "./a/conftest.py", true},
      {"**/conftest.py", kSeparatorLiteral, "a/myconftest.py", false},
      {"**/test_*.py", kSeparatorLiteral, "pkg/test_a.py", true},
      {"**/test_*.py", kSeparatorLiteral, "pkg/test_.py", true},
      {"**/test_*.py", kSeparatorLiteral, "pkg/test_x/a.py", false},
      {"**/test_*.py", kSeparatorLiteral, "test.py", false},
      {"**/*_test.py", kSeparatorLiteral, "x/_test.py", true},
      {"**/*.min.js", kSeparatorLiteral, "a/b.min.js", true},
      {"src/**/*.py", kSeparatorLiteral, "src/a.py", true},
      {"src/**/*.py", kSeparatorLiteral, "src/x/y/a.py", true},
      {"src/**/*.py", kSeparatorLiteral, "srcx/a.py", false},
      {"a/**/b", kSeparatorLiteral, "a/b", true},
      {"a/**/b", kSeparatorLiteral, "a/x/y/b", true},
      {"a/**/b", kSeparatorLiteral, "a/xb", false},
      {"a/**", kSeparatorLiteral, "a/x/y", true},
      {"a/**", kSeparatorLiteral, "a", false},
      {"**", kSeparatorLiteral, "a/b/c", true},
      // "**" that is not a whole component is a single star.
      {"a**b", kSeparatorLiteral, "axyb", true},
      {"a**b", kSeparatorLiteral, "ax/yb", false},
      {"**.py", kSeparatorLiteral, "d/a.py", false},
      {"x/**y", kSeparatorLiteral, "x/a/y", false},
      // A run of three or more stars is one "*": it never crosses "/", even as a whole component.
      {"a***", kSeparatorLiteral, "abc", true},
      {"a***", kSeparatorLiteral, "a/b", false},
      {"***/x", kSeparatorLiteral, "a/x", true},
      {"***/x", kSeparatorLiteral, "a/b/x", false},
      {"{**/tests/**,none}", kSeparatorLiteral, "a/tests/b", true},
      // Single characters and classes, counted in characters, never "/".
      {"?.py", kSeparatorLiteral, "a.py", true},
      {"?.py", kSeparatorLiteral, "\xC3\xA9.py", true},
      {"?.py", kSeparatorLiteral, "ab.py", false},
      {"?.py", kSeparatorLiteral, "/.py", false},
      {"[abc].py", kSeparatorLiteral, "b.py", true},
      {"[abc].py", kSeparatorLiteral, "d.py", false},
      {"[a-c]x", kSeparatorLiteral, "bx", true},
      {"[a-c]x", kSeparatorLiteral, "dx", false},
      {"[!a]x", kSeparatorLiteral, "bx", true},
      {"[!a]x", kSeparatorLiteral, "ax", false},
      {"[!a]x", kSeparatorLiteral, "/x", false},
      {"[^a]x", kSeparatorLiteral, "ax", false},
      {"[]]", kSeparatorLiteral, "]", true},
      {"[!]]", kSeparatorLiteral, "]", false},
      {"[!]]", kSeparatorLiteral, "a", true},
      {"[a-]", kSeparatorLiteral, "-", true},
      {"[/]", kSeparatorLiteral, "/", false},
      {"[\xC3\xA0-\xC3\xBF]", kSeparatorLiteral, "\xC3\xA9", true},
      // Braces, nested; an empty alternative matches nothing rather than the empty text.
      {"{a,b}.py", kSeparatorLiteral, "b.py", true},
      {"{a,b}.py", kSeparatorLiteral, "c.py", false},
      {"{a,{b,c}d}", kSeparatorLiteral, "cd", true},
      {"{a,{b,c}d}", kSeparatorLiteral, "d", false},
      {"x{,y}", kSeparatorLiteral, "xy", true},
      {"x{,y}", kSeparatorLiteral, "x", false},
      {"{}", kSeparatorLiteral, "", false},
      {"a,b", kSeparatorLiteral, "a,b", true},
      // Candidates with backslashes compare as "/"; in a pattern a backslash is a plain character.
      {"pkg/*.py", kSeparatorLiteral, "pkg\\a.py", true},
      {"**/tests/**", kSeparatorLiteral, "a\\tests\\b.py", true},
      {"a\\*", kSeparatorLiteral, "a\\x", false},
      // Where "*" crosses "/".
      {"app.*", kStarCrossesSlash, "app.core.models", true},
      {"*/models.py", kStarCrossesSlash, "pkg/sub/models.py", true},
      {"*.py", kStarCrossesSlash, "a/b.py", true},
      {"tests/*", kStarCrossesSlash, "tests/a/b.py", true},
      {"?", kStarCrossesSlash, "/", true},
      {"[!a]", kStarCrossesSlash, "/", true},
      {"**/test_*.py", kStarCrossesSlash, "x/test_a/b.py", true},
      {"**/test_*.py", kStarCrossesSlash, "x/a/b.py", false},
      {"app/**", kStarCrossesSlash, "app/core/models", true},
      {"Tests/*", kStarCrossesSlash, "tests/a", false},
  };
  for (const MatchCase& row : cases) {
    Expected<Glob> glob = Glob::parse(row.pattern, row.options);
    // Every row must parse; ASSERT rather than EXPECT ends the test before glob-> or *glob is used
    // on an error.
    ASSERT_TRUE(glob) << describe(row) << ": " << glob.error().message();
    EXPECT_EQ(glob->matches(row.path), row.expected) << describe(row);
    // The set is checked as well because it may answer without the glob's own matcher, and both
    // routes must give the row's expected result.
    Expected<GlobSet> set = GlobSet::build({*glob});
    ASSERT_TRUE(set);
    EXPECT_EQ(set->is_match(row.path), row.expected) << "as a set: " << describe(row);
  }
}

// Each message is compared by its whole chain, which holds only the description; the pattern text
// is added by compile_globs, as its own test shows.
TEST(GlobTest, ReportsFaultsWithoutThePatternText) {
  // Sixteen levels is the limit, so the 16-deep pattern below must parse and match "a" while the
  // 17-deep one is refused.
  const std::string nested_ok = std::string(16, '{') + "a" + std::string(16, '}');
  const std::string nested_too_deep = std::string(17, '{') + "a" + std::string(17, '}');
  const struct {
    std::string pattern;
    const char* description;
  } cases[] = {
      {"[abc", "unclosed character class; missing ']'"},
      {"[]", "unclosed character class; missing ']'"},
      {"[!]", "unclosed character class; missing ']'"},
      {"a\\[b", "unclosed character class; missing ']'"},
      {"[z-a]", "invalid character range; 'z' comes after 'a'"},
      {"{a,b", "unclosed brace group; missing '}'"},
      {"{a,{b}", "unclosed brace group; missing '}'"},
      {"a}", "unopened brace group; missing '{'"},
      {"{a}}", "unopened brace group; missing '{'"},
      {nested_too_deep, "brace groups nested too deeply; at most 16 levels"},
  };
  for (const auto& row : cases) {
    Expected<Glob> glob = Glob::parse(row.pattern);
    ASSERT_FALSE(glob) << row.pattern;
    EXPECT_EQ(glob.error().chain(), row.description) << row.pattern;
  }
  // The boundary case: at exactly 16 levels the braces reduce to the single alternative "a".
  Expected<Glob> deepest = Glob::parse(nested_ok);
  ASSERT_TRUE(deepest);
  EXPECT_TRUE(deepest->matches("a"));
}

// The set answers common shapes without the automaton; a pattern wrapped in braces means the
// same but always runs the automaton, so both must agree on every path.
TEST(GlobTest, FastShapesAgreeWithTheAutomaton) {
  // Shapes the set may take a shortcut for, mixed with ones it may not, including an empty
  // pattern, a doubled separator and a non-ASCII literal.
  const std::vector<std::string> patterns = {
      "**/tests/**", "**/a/b/**", "**//**", "**/conftest.py", "**/a/conftest.py", "**/*.min.js", "**/test_*.py",
      "**/*_test.py", "**/*", "**/x*", "pkg/a.py", "", "tests/**", "**", "*.py", "src/**/*.py", "**/é*",
      "**/b/*", "a/*/b/*.py",
  };
  // Paths reach the corners: empty, trailing and doubled slashes, "./" and absolute prefixes, near
  // misses on names, and bytes that are not valid UTF-8.
  const std::vector<std::string> paths = {
      "",           "tests",         "tests/",       "tests/a.py",   "./tests/a.py",    "a/tests/b/c.py",
      "a/tests",    "a/b",           "x/a/b/c",      "a//b",         "/abs/x",          "conftest.py",
      "a/conftest.py", "xa/conftest.py", "b.min.js",  "a/.min.js",    "test_.py",        "a/test_x.py",
      "test_x/a.py", "a_test.py",    "x",            "d/x/y",        "pkg/a.py",        "./pkg/a.py",
      "src/a.py",   "src/p/q.py",    "src.py",       "é/x",          "d/éa",            "d/e\xCC\x81",
      "\xFF/tests/a", "tests/\xC3",  "x/b/y",      "a/q/b/z.py",    "a/b/z.py",
  };
  // Each pattern runs in both separator modes, so any shortcut must respect whether "*" may cross
  // "/".
  for (GlobOptions options : {kSeparatorLiteral, kStarCrossesSlash}) {
    for (const std::string& pattern : patterns) {
      Expected<Glob> direct = Glob::parse(pattern, options);
      Expected<Glob> wrapped = Glob::parse("{" + pattern + "}", options);
      ASSERT_TRUE(direct && wrapped) << pattern;
      Expected<GlobSet> set = GlobSet::build({*direct});
      ASSERT_TRUE(set);
      for (const std::string& path : paths) {
        // An empty pattern cannot be wrapped: "{}" matches nothing, as the table shows, while ""
        // matches just the empty path, so its expected answer is written out instead.
        const bool expected = pattern.empty() ? path.empty() : wrapped->matches(path);
        EXPECT_EQ(direct->matches(path), expected) << pattern << " on " << path;
        EXPECT_EQ(set->is_match(path), expected) << pattern << " as a set on " << path;
      }
    }
  }
}

// A set of six globs: each path in the first list matches exactly one of them, and none of the
// second list matches any.
TEST(GlobSetTest, MatchesWhenAnyGlobMatches) {
  std::vector<Glob> globs;
  for (const char* pattern : {"**/tests/**", "**/conftest.py", "**/test_*.py", "docs/**", "{a,b}/c.py", "x.py"}) {
    globs.push_back(*Glob::parse(pattern));
  }
  Expected<GlobSet> set = GlobSet::build(globs);
  ASSERT_TRUE(set);
  // size() is the number of globs the set was built from, six here.
  EXPECT_EQ(set->size(), 6u);
  for (const char* path : {"./tests/a.py", "k/conftest.py", "k/test_z.py", "docs/x/y.py", "b/c.py", "x.py"}) {
    EXPECT_TRUE(set->is_match(path)) << path;
  }
  for (const char* path : {"./x.py", "c/c.py", "k/testz.py", "doc/a.py", "pkg/a.py"}) {
    EXPECT_FALSE(set->is_match(path)) << path;
  }
  // The copy must keep matching after the original is overwritten with an empty set, so the copy
  // must not depend on what the original held.
  GlobSet copy = *set;
  set = GlobSet();
  EXPECT_TRUE(copy.is_match("b/c.py"));
  // A default-constructed set is empty and matches nothing, not even the empty path that an empty
  // pattern would match.
  EXPECT_FALSE(GlobSet().is_match(""));
  EXPECT_TRUE(GlobSet().empty());
}

TEST(CompileGlobsTest, SeparatorIsLiteralAndCaseMatters) {
  Expected<GlobSet> set = compile_globs({"*.py", "pkg/*", "**/*.txt", "Docs/**"});
  ASSERT_TRUE(set);
  EXPECT_TRUE(set->is_match("a.py"));
  EXPECT_FALSE(set->is_match("sub/a.py"));
  EXPECT_TRUE(set->is_match("pkg/a.cfg"));
  EXPECT_FALSE(set->is_match("pkg/sub/a.cfg"));
  EXPECT_TRUE(set->is_match("a.txt"));
  EXPECT_TRUE(set->is_match("a/b/c.txt"));
  EXPECT_FALSE(set->is_match("docs/a.md"));
}

TEST(CompileGlobsTest, FirstBadPatternEndsTheCall) {
  // Parsing stops at "[bad", so "{worse" is never reported, and the error wraps the parse fault
  // with the pattern text in parentheses.
  Expected<GlobSet> set = compile_globs({"*.py", "ok/**", "[bad", "{worse"});
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().chain(), "invalid glob pattern ([bad): unclosed character class; missing ']'");
}

// An empty list still builds a set; it matches no path, the empty one included.
TEST(CompileGlobsTest, EmptyListMatchesNothing) {
  Expected<GlobSet> set = compile_globs({});
  ASSERT_TRUE(set);
  EXPECT_TRUE(set->empty());
  EXPECT_FALSE(set->is_match(""));
  EXPECT_FALSE(set->is_match("a.py"));
}

}  // namespace
}  // namespace ravlet
