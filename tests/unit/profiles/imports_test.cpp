/*
 * Checks the import records the Python visitor produces for a parsed snippet. A record holds the
 * module text, imported and bound names, innermost scope, line, column and type-only flag.
 * expect_records parses a source through facts_of and compares each record, in order, with one
 * Expected row. It also checks the fields that follow from that row. Further tests cover the
 * column and the text test for `TYPE_CHECKING` conditions.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "parsed_snippet.h"
#include "profiles/python/imports.h"

namespace ravlet {
namespace {

using Names = std::vector<std::string>;
using ravlet::testing::facts_of;

// The parts of a record that depend on the statement; the rest is checked separately.
struct Expected {
  std::string module;
  Names names;
  Names bound_names;
  std::optional<std::string> scope;
  // One-based, as the cases show: a statement on the first line reports 1.
  std::uint32_t line;
  bool type_only;
};

// Records are compared by position, so the Expected rows must follow source order.
void expect_records(const char* source, const std::vector<Expected>& expected) {
  SCOPED_TRACE(source);
  std::vector<ImportRecord> records = testing::facts_of(source).imports;
  // ASSERT rather than EXPECT, so the loop never indexes past the shorter of the two vectors.
  ASSERT_EQ(records.size(), expected.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const ImportRecord& record = records[i];
    const Expected& want = expected[i];
    EXPECT_EQ(record.module, want.module) << "record " << i;
    EXPECT_EQ(record.names, want.names) << "record " << i;
    EXPECT_EQ(record.bound_names, want.bound_names) << "record " << i;
    EXPECT_EQ(record.scope, want.scope) << "record " << i;
    // `scoped` must agree with whether `scope` holds a name, so the two fields can never disagree.
    EXPECT_EQ(record.scoped, want.scope.has_value()) << "record " << i;
    EXPECT_EQ(record.line, want.line) << "record " << i;
    EXPECT_EQ(record.type_only, want.type_only) << "record " << i;
    // One flag per bound name; in every case here each flag equals the statement's own
    // `type_only`.
    EXPECT_EQ(record.bound_type_only, std::vector<bool>(want.bound_names.size(), want.type_only)) << "record " << i;
    EXPECT_FALSE(record.language_ignored);
    // facts_of defaults the file stem to "mod", so every record carries it.
    EXPECT_EQ(record.file_stem, "mod");
  }
}

TEST(ImportsTest, PlainImportsGiveOneRecordPerModule) {
  // `import a.b.c` binds only the first segment `a`, while the record keeps the full dotted
  // module; with `as c` the alias is the only bound name.
  expect_records("import a.b.c\n", {{"a.b.c", {}, {"a"}, std::nullopt, 1, false}});
  expect_records("import a.b as c\n", {{"a.b", {}, {"c"}, std::nullopt, 1, false}});
  expect_records("import os, sys as system\n",
                 {{"os", {}, {"os"}, std::nullopt, 1, false}, {"sys", {}, {"system"}, std::nullopt, 1, false}});
}

TEST(ImportsTest, FromImportsKeepRelativeDotsAndAliases) {
  // Relative dots stay in the module text; `names` keeps what was imported and `bound_names` keeps
  // the aliases (y imported, z bound).
  expect_records("from . import x\n", {{".", {"x"}, {"x"}, std::nullopt, 1, false}});
  expect_records("from ..pkg.mod import y as z\n", {{"..pkg.mod", {"y"}, {"z"}, std::nullopt, 1, false}});
  expect_records("from a import (b as c, d,)\n", {{"a", {"b", "d"}, {"c", "d"}, std::nullopt, 1, false}});
  expect_records("from a import (\n    b,  # first\n    c,\n)\n", {{"a", {"b", "c"}, {"b", "c"}, std::nullopt, 1, false}});
  // A star import records `*` as its name and binds nothing.
  expect_records("from .m import *\n", {{".m", {"*"}, {}, std::nullopt, 1, false}});
}

TEST(ImportsTest, FutureImportsGiveNoRecord) {
  expect_records("from __future__ import annotations\nimport os\n", {{"os", {}, {"os"}, std::nullopt, 2, false}});
}

// Scope is the nearest enclosing function or class name: json is in m, re is in C, and a `try`
// block adds no scope, so fast has none.
TEST(ImportsTest, ScopeIsTheInnermostDefinition) {
  expect_records(
      "class C:\n"
      "    def m(self):\n"
      "        import json\n"
      "    import re\n"
      "try:\n"
      "    import fast\n"
      "except ImportError:\n"
      "    fast = None\n",
      {{"json", {}, {"json"}, "m", 3, false},
       {"re", {}, {"re"}, "C", 4, false},
       {"fast", {}, {"fast"}, std::nullopt, 6, false}});
}

// Everything nested under a `TYPE_CHECKING` branch is type-only, including inner functions (d) and
// inner ifs (h), as is a guard inside an `else` (j). `not TYPE_CHECKING` (e), a guard in an `elif`
// (g) and the `else` of a guard (i) are not.
TEST(ImportsTest, TypeCheckingGuardsMakeImportsTypeOnly) {
  // Only the guarded branch is skipped at run time: what `elif` and `else:` import runs.
  expect_records(
      "if TYPE_CHECKING:\n"
      "    from a import A\n"
      "elif x:\n"
      "    import b\n"
      "else:\n"
      "    def k():\n"
      "        import i\n"
      "if typing.TYPE_CHECKING:\n"
      "    import c\n"
      "    def f():\n"
      "        import d\n"
      "if not TYPE_CHECKING:\n"
      "    import e\n"
      "if x:\n"
      "    pass\n"
      "elif TYPE_CHECKING:\n"
      "    import g\n"
      "if TYPE_CHECKING:\n"
      "    if x:\n"
      "        import h\n"
      "else:\n"
      "    if TYPE_CHECKING:\n"
      "        import j\n",
      {{"a", {"A"}, {"A"}, std::nullopt, 2, true},
       {"b", {}, {"b"}, std::nullopt, 4, false},
       {"i", {}, {"i"}, "k", 7, false},
       {"c", {}, {"c"}, std::nullopt, 9, true},
       {"d", {}, {"d"}, "f", 11, true},
       {"e", {}, {"e"}, std::nullopt, 13, false},
       {"g", {}, {"g"}, std::nullopt, 17, false},
       {"h", {}, {"h"}, std::nullopt, 20, true},
       {"j", {}, {"j"}, std::nullopt, 23, true}});
}

// The import starts at byte column 4 (after four spaces), so the record reports 5.
TEST(ImportsTest, ColumnIsTheByteColumnPlusOne) {
  std::vector<ImportRecord> records = testing::facts_of("def f():\n    import os\n").imports;
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].line, 2u);
  EXPECT_EQ(records[0].column, 5u);
}

// A condition matches after trimming spaces, with or without a dotted prefix, only when its last
// segment is exactly `TYPE_CHECKING`; a `not` prefix or a longer name fails.
TEST(ImportsTest, TypeCheckingConditionText) {
  struct Case {
    const char* text;
    bool expected;
  };
  const Case cases[] = {
      {"TYPE_CHECKING", true}, {" TYPE_CHECKING ", true}, {"typing.TYPE_CHECKING", true},
      {".TYPE_CHECKING", true}, {"not TYPE_CHECKING", false}, {"TYPE_CHECKING_X", false},
      {"MY_TYPE_CHECKING", false},
  };
  for (const auto& c : cases) EXPECT_EQ(python::is_type_checking_condition(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace ravlet
