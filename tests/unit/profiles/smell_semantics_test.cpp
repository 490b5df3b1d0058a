/*
 * Checks the answers PythonProfile gives to smell checks. first_dotted_segment gives the part
 * before the first dot. is_mutating_method recognizes collection-mutating method names by exact,
 * case-sensitive match. is_constant_collection decides whether an expression's text counts as a
 * small constant collection. is_io_call decides whether a call counts as I/O from its method, its
 * root name, an optional known type and the loop texts around it.
 */
#include <optional>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "profiles/python/python_profile.h"

namespace ravlet {
namespace {

TEST(SmellSemanticsTest, FirstDottedSegment) {
  PythonProfile profile;
  EXPECT_EQ(profile.first_dotted_segment("self.repo.find"), "self");
  EXPECT_EQ(profile.first_dotted_segment("print"), "print");
  // A leading dot leaves an empty first segment.
  EXPECT_EQ(profile.first_dotted_segment(".hidden"), "");
}

TEST(SmellSemanticsTest, MutatingMethods) {
  PythonProfile profile;
  for (std::string_view method : {"add", "pop", "clear", "append", "extend", "insert", "remove", "update", "discard",
                                  "reverse", "sort"}) {
    EXPECT_TRUE(profile.is_mutating_method(method)) << method;
  }
  // Only exact names count: `popitem`, `setdefault` and `Append` do not.
  for (std::string_view method : {"popitem", "setdefault", "get", "Append", ""}) {
    EXPECT_FALSE(profile.is_mutating_method(method)) << method;
  }
}

TEST(SmellSemanticsTest, ConstantCollections) {
  PythonProfile profile;
  struct Case {
    std::string_view text;
    bool constant;
  };
  // All-capital names count, though `MAX_2` does not. A `range` with literal integer arguments
  // counts up to 100: `range(-100, +100)` passes, `range(101)` fails. Twelve list items pass,
  // thirteen fail. Trimming also removes a trailing wide Unicode space.
  const Case cases[] = {
      {"DEFAULTS", true},
      {"MAX_ITEMS", true},
      {" MAX_ITEMS\u3000", true},
      {"range(10)", true},
      {"range(-5, 5)", true},
      {"range(0, 100, 2)", true},
      {"range(-100, +100)", true},
      {"[1, 2, 3]", true},
      {"(value)", true},
      {"[a,b,c,d,e,f,g,h,i,j,k,l]", true},
      {"[a,b,c,d,e,f,g,h,i,j,k,l,m]", false},
      {"[(1, 2), (3, 4), (5, 6), (7, 8), (9, 10), (11, 12), (13, 14)]", false},
      {"range(1000)", false},
      {"range(101)", false},
      {"range(n)", false},
      {"range()", false},
      {"range(1,)", false},
      {"range(-)", false},
      {"range(99999999999)", false},
      {"MaxItems", false},
      {"MAX_2", false},
      {"", false},
      {"   ", false},
      {"items", false},
  };
  for (const Case& c : cases) EXPECT_EQ(profile.is_constant_collection(c.text), c.constant) << c.text;
}

TEST(SmellSemanticsTest, IoCalls) {
  PythonProfile profile;
  const std::vector<TextLine> no_loops;
  // The same `load` call is I/O only when a surrounding loop's text is an `entry_points()` call.
  const std::vector<TextLine> plugin_loops = {{"items", 3}, {"importlib.metadata.entry_points()", 5}};
  const std::vector<TextLine> plain_loops = {{"items", 3}};
  struct Case {
    std::string_view method;
    std::string_view root;
    std::optional<std::string_view> type;
    const std::vector<TextLine>* loops;
    bool io;
  };
  // Roots such as `cursor`, `db_conn` and `API`, and types such as `UserRepository` or
  // `sqlite3.Connection`, make a call I/O. A `cache` root, a `UserList` type and `get` on
  // `Session` do not.
  const Case cases[] = {
      {"query", "anything", std::nullopt, &no_loops, true},
      {"execute", "cursor", std::nullopt, &no_loops, true},
      {"fetch", "db_conn", std::nullopt, &no_loops, true},
      {"save", "feedback", std::nullopt, &no_loops, true},
      {"all", "API", std::nullopt, &no_loops, true},
      {"find", "users", "UserRepository", &no_loops, true},
      {"fetchone", "handle", "sqlite3.Connection", &no_loops, true},
      {"load", "point", std::nullopt, &plugin_loops, true},
      {"load", "point", std::nullopt, &plain_loops, false},
      {"fetch", "cache", std::nullopt, &no_loops, false},
      {"find", "users", "UserList", &no_loops, false},
      {"get", "db", "Session", &no_loops, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(profile.is_io_call(c.method, c.root, c.type, *c.loops), c.io) << c.method << " on " << c.root;
  }
}

}  // namespace
}  // namespace ravlet
