/*
 * Runs detect_near_miss_clones on small Python projects parsed by ParsedProject and compares the
 * described groups, with the token-length prefix removed, against expected lines. A table covers
 * consistent and inconsistent renames, changed literals and operators, copies that differ only in
 * local names, and the threshold. A second test pins token_length and shows that nested
 * definitions are reported inside their enclosing window.
 */
#include "pilk/duplication/near_miss.h"

#include <gtest/gtest.h>

#include "duplication/parsed_project.h"

namespace ravlet::duplication {
namespace {

using ravlet::testing::ParsedProject;
using ravlet::testing::PythonTree;

struct NearMissCase {
  const char* name;
  PythonTree::Sources sources;
  std::uint64_t threshold;
  std::vector<std::string> expected;
};

// Group lines end in the token count of the first function's window; only the shape matters.
std::vector<std::string> without_lengths(std::vector<std::string> lines) {
  // Erasing up to the first colon also drops the "info " prefix that describe may add, so "7: a.py
  // 1-3" becomes ": a.py 1-3". A line with no colon would be cleared entirely, since find returns
  // npos.
  for (std::string& line : lines) line.erase(0, line.find(':'));
  return lines;
}

TEST(NearMissClonesTest, Cases) {
  const std::vector<NearMissCase> cases = {
      {"consistently renamed globals and function names",
       {{"a.py",
         "def load_users():\n    rows = fetch(USERS, 10)\n    return rows\n\n"
         "def load_orders():\n    rows = fetch(ORDERS, 10)\n    return rows\n"}},
       1,
       {": a.py 1-3 a.py 5-7 (consistent-rename clone)"}},
      {"one literal changed",
       {{"a.py", "def f(x):\n    return x * 3\n"}, {"b.py", "def f(x):\n    return x * 5\n"}},
       1,
       {": a.py 1-2 b.py 1-2 (consistent-rename clone)"}},
      {"an operator changed",
       {{"a.py", "def f(x):\n    return x + 3\n"}, {"b.py", "def g(x):\n    return x - 3\n"}},
       1,
       {}},
      {"a name changed in one place only",
       {{"a.py", "def a():\n    x = g(P)\n    return g(P)\n"}, {"b.py", "def b():\n    x = g(Q)\n    return g(P)\n"}},
       1,
       {}},
      {"only local names differ: exact copies for the token search",
       {{"a.py", "def f(items):\n    total = 0\n    for item in items:\n        total += item\n    return total\n"},
        {"b.py", "def f(values):\n    acc = 0\n    for v in values:\n        acc += v\n    return acc\n"}},
       1,
       {}},
      {"two exact copies and a renamed one form one group",
       {{"a.py", "def f():\n    return run(A)\n"},
        {"b.py", "def f():\n    return run(A)\n"},
        {"c.py", "def g():\n    return go(B)\n"}},
       1,
       {": a.py 1-2 b.py 1-2 c.py 1-2 (consistent-rename clone)"}},
      {"below the threshold",
       {{"a.py", "def f(x):\n    return x * 3\n"}, {"b.py", "def f(x):\n    return x * 5\n"}},
       50,
       {}},
  };
  // Each case parses into a fresh project, so no case sees another case's files.
  for (const NearMissCase& c : cases) {
    ParsedProject project(c.sources);
    EXPECT_EQ(without_lengths(project.describe(detect_near_miss_clones(project.file_pointers(), c.threshold))),
              c.expected)
        << c.name;
  }
}

TEST(NearMissClonesTest, LengthIsTheWindowTokenCountAndNestedDefinitionsBelongToIt) {
  ParsedProject project({{"a.py", "def f(x):\n    def inner():\n        return x * 3\n    return inner\n"},
                         {"b.py", "def g(x):\n    def inner():\n        return x * 4\n    return inner\n"}});
  const std::vector<CloneGroup> groups = detect_near_miss_clones(project.file_pointers(), 1);
  ASSERT_EQ(groups.size(), 2u);
  const SourceFacts& facts = *project.files()[0].facts;
  // The outer window spans every token of a.py, so its length equals that file's full token count.
  EXPECT_EQ(groups[0].token_length, facts.token_hashes.size());
  EXPECT_EQ(without_lengths(project.describe(groups)),
            (std::vector<std::string>{": a.py 1-4 b.py 1-4 (consistent-rename clone)",
                                      ": a.py 2-3 b.py 2-3 (consistent-rename clone)"}));
}

}  // namespace
}  // namespace ravlet::duplication
