#include "crawl/ignore_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace ravlet {
namespace {

std::vector<std::string_view> split(std::string_view path) {
  std::vector<std::string_view> components;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    components.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

struct MatchCase {
  std::string_view rules;
  std::string_view path;  // relative to the ignore file's folder
  bool is_directory;
  IgnoreMatch expected;
};

constexpr auto none = IgnoreMatch::none;
constexpr auto ignore = IgnoreMatch::ignore;
constexpr auto whitelist = IgnoreMatch::whitelist;

TEST(IgnoreRules, MatchesLikeGit) {
  const MatchCase cases[] = {
      // A name without "/" matches at any depth.
      {"*.pyc", "a.pyc", false, ignore},
      {"*.pyc", "pkg/sub/a.pyc", false, ignore},
      {"*.pyc", "a.py", false, none},
      // Negation, and the last matching line decides.
      {"*.py\n!keep.py", "pkg/keep.py", false, whitelist},
      {"*.py\n!keep.py", "pkg/other.py", false, ignore},
      {"!keep.py\n*.py", "keep.py", false, ignore},
      // A leading or inner "/" anchors the pattern to the file's folder.
      {"/top.py", "top.py", false, ignore},
      {"/top.py", "pkg/top.py", false, none},
      {"pkg/top.py", "pkg/top.py", false, ignore},
      {"pkg/top.py", "x/pkg/top.py", false, none},
      {"a/*.py", "a/b/c.py", false, none},
      // A trailing "/" matches directories only.
      {"build/", "build", true, ignore},
      {"build/", "build", false, none},
      {"build/", "src/build", true, ignore},
      // "**" spans whole components.
      {"**/gen", "gen", true, ignore},
      {"**/gen", "a/b/gen", false, ignore},
      {"gen/**", "gen/a.py", false, ignore},
      {"gen/**", "gen/x/y.py", false, ignore},
      {"gen/**", "gen", true, none},
      {"gen/**", "x/gen/a.py", false, none},
      {"a/**/b.py", "a/b.py", false, ignore},
      {"a/**/b.py", "a/x/y/b.py", false, ignore},
      {"a/**/b.py", "a/x/c.py", false, none},
      {"**/tests/**", "tests/t.py", false, ignore},
      {"**/tests/**", "a/tests/b/t.py", false, ignore},
      {"a**b.py", "x/axyb.py", false, ignore},  // not a whole component: an ordinary star
      {"a**b.py", "a/b.py", false, none},
      // Escapes, comments, blanks and trailing spaces.
      {"\\#hash.py", "#hash.py", false, ignore},
      {"#hash.py", "#hash.py", false, none},
      {"\\!bang.py", "!bang.py", false, ignore},
      {"a\\*.py", "a*.py", false, ignore},
      {"a\\*.py", "ab.py", false, none},
      {"trail.py   ", "trail.py", false, ignore},
      {"space\\ ", "space ", false, ignore},
      {"\n\n   \n", "a.py", false, none},
      {"*.py\r\n", "a.py", false, ignore},
      {"\xEF\xBB\xBF" "a.py", "a.py", false, ignore},
      // Classes.
      {"file[0-9].py", "file7.py", false, ignore},
      {"file[0-9].py", "filex.py", false, none},
      {"file[!0-9].py", "filex.py", false, ignore},
      {"file[^0-9].py", "file7.py", false, none},
      {"[]a].py", "].py", false, ignore},
      {"[[:upper:]]*.py", "Abc.py", false, ignore},
      {"[[:upper:]]*.py", "abc.py", false, none},
      {"?.py", "a.py", false, ignore},
      {"?.py", "ab.py", false, none},
      // Case matters.
      {"README.py", "readme.py", false, none},
  };
  for (const MatchCase& test : cases) {
    IgnoreRules rules = IgnoreRules::parse(test.rules, nullptr);
    auto components = split(test.path);
    EXPECT_EQ(rules.match(components, test.is_directory), test.expected)
        << "rules \"" << test.rules << "\" path " << test.path << (test.is_directory ? " (directory)" : "");
  }
}

// Where Git's pattern language parts from the configuration's globs, both compiled by one engine.
TEST(IgnoreRules, KeepGitsPatternLanguage) {
  const MatchCase cases[] = {
      // Braces are ordinary characters.
      {"{a,b}.py", "{a,b}.py", false, ignore},
      {"{a,b}.py", "a.py", false, none},
      // Bytes, not characters: "?" and classes take one byte of a two-byte name.
      {"?.py", "\xC3\xA9.py", false, none},
      {"??.py", "\xC3\xA9.py", false, ignore},
      {"[\xC3\xA9].py", "\xC3\xA9.py", false, none},
      // A reversed range takes its first byte only, instead of failing the line.
      {"[z-a].py", "m.py", false, none},
      {"[z-a].py", "z.py", false, ignore},
      // Any run of stars that is a whole component spans directories.
      {"a/***/b.py", "a/x/y/b.py", false, ignore},
      {"***/b.py", "x/b.py", false, ignore},
      // A backslash in a name is a byte of that name, never a separator.
      {"x.py", "dir\\x.py", false, none},
      {"dir\\\\x.py", "dir\\x.py", false, ignore},
      {"*.py", "dir\\x.py", false, ignore},
  };
  for (const MatchCase& test : cases) {
    std::vector<IgnoreLineError> errors;
    IgnoreRules rules = IgnoreRules::parse(test.rules, &errors);
    EXPECT_TRUE(errors.empty()) << "rules \"" << test.rules << "\"";
    auto components = split(test.path);
    EXPECT_EQ(rules.match(components, test.is_directory), test.expected)
        << "rules \"" << test.rules << "\" path " << test.path;
  }
}

TEST(IgnoreRules, BadLinesAreReportedAndTheRestStillApplies) {
  std::vector<IgnoreLineError> errors;
  IgnoreRules rules = IgnoreRules::parse("ok.py\nbad[\n\n[[:nope:]].py\nalso\\\n", &errors);
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0].line, 2u);
  EXPECT_EQ(errors[0].glob, "bad[");
  EXPECT_EQ(errors[0].message, "unclosed character class; missing ']'");
  EXPECT_EQ(errors[1].line, 4u);
  EXPECT_EQ(errors[1].message, "invalid character class name 'nope'");
  EXPECT_EQ(errors[2].line, 5u);
  EXPECT_EQ(errors[2].glob, "also\\");
  EXPECT_EQ(errors[2].message, "dangling '\\' at the end of the pattern");

  std::vector<std::string_view> ok = {"ok.py"};
  std::vector<std::string_view> bad = {"bad["};
  EXPECT_EQ(rules.match(ok, false), IgnoreMatch::ignore);
  EXPECT_EQ(rules.match(bad, false), IgnoreMatch::none);
}

TEST(IgnoreRules, ManyStarsDoNotBackTrackWithoutEnd) {
  // Hostile ignore files must not stall a walk.
  IgnoreRules rules = IgnoreRules::parse("*a*a*a*a*a*a*a*a*a*a*a*a*b\n**/**/**/**/**/**/**/x/**/y", nullptr);
  std::string name(200, 'a');
  std::vector<std::string_view> single = {name};
  EXPECT_EQ(rules.match(single, false), IgnoreMatch::none);
  std::vector<std::string_view> deep(60, "x");
  EXPECT_EQ(rules.match(deep, false), IgnoreMatch::none);
}

}  // namespace
}  // namespace ravlet
