/*
 * Tests parse_unified_diff, which reads unified diff text into one FileDiff per changed target
 * file, giving its path and inclusive ranges of added lines in the new file. The kCases table
 * pairs inputs with expected records, and one test compares path and ranges for each case. Another
 * test checks without_first_folder, the alternative reading of a path offered when the header
 * cannot show whether its first folder is a prefix. The cases cover quoting, custom or missing
 * prefixes, renames, malformed or huge hunk headers, and hunk bodies with context or cut short.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "diff/parse.h"

namespace ravlet {
namespace {

// The largest line number; the saturation case expects hunk ends to clamp here.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// One table case: a name shown by SCOPED_TRACE, the diff text, and the records expected in order,
// compared only on path and ranges.
struct ParseCase {
  const char* name;
  std::string_view text;
  std::vector<FileDiff> expected;
};

// Ranges are inclusive and count lines of the new file: "+4,3" with a body cut short gives 4..6,
// "+7" with no count gives 7..7, and "+0,0" gives nothing. Where the body holds context, only its
// "+" lines count, so in "@@ -3,7 +3,8" after three context lines the two added lines give 6..7. A
// deletion, a pure rename, a binary file or a mode change gives no record, while a file that only
// loses lines gives a record with no ranges. Headers that do not parse, including one over 64
// bits, are skipped.
const ParseCase kCases[] = {
    {"hunk with count, without count, and adding nothing",
     "diff --git a/pkg/a.py b/pkg/a.py\n"
     "index 1111111..2222222 100644\n"
     "--- a/pkg/a.py\n"
     "+++ b/pkg/a.py\n"
     "@@ -4,2 +4,3 @@ def handler(request):\n"
     "-    old\n"
     "+    new\n"
     "@@ -9 +7 @@\n"
     "-x\n"
     "+y\n"
     "@@ -20,3 +0,0 @@\n",
     {{"pkg/a.py", {{4, 6}, {7, 7}}}}},
    {"new file",
     "diff --git a/pkg/new.py b/pkg/new.py\n"
     "new file mode 100644\n"
     "--- /dev/null\n"
     "+++ b/pkg/new.py\n"
     "@@ -0,0 +1,20 @@\n",
     {{"pkg/new.py", {{1, 20}}}}},
    {"deleted file gives no record and drops its hunks",
     "diff --git a/gone.py b/gone.py\n"
     "deleted file mode 100644\n"
     "--- a/gone.py\n"
     "+++ /dev/null\n"
     "@@ -1,3 +0,0 @@\n"
     "@@ -10 +10 @@\n",
     {}},
    {"pure rename, binary file and mode change give no record",
     "diff --git a/old.py b/new.py\n"
     "similarity index 100%\n"
     "rename from old.py\n"
     "rename to new.py\n"
     "diff --git a/logo.png b/logo.png\n"
     "Binary files a/logo.png and b/logo.png differ\n"
     "diff --git a/run.py b/run.py\n"
     "old mode 100644\n"
     "new mode 100755\n",
     {}},
    {"rename with changes takes the new name",
     "diff --git a/old.py b/new.py\n"
     "similarity index 90%\n"
     "rename from old.py\n"
     "rename to new.py\n"
     "--- a/old.py\n"
     "+++ b/new.py\n"
     "@@ -3 +3 @@\n",
     {{"new.py", {{3, 3}}}}},
    {"target with a tab and a time stamp",
     "diff --git a/a b.py b/a b.py\n"
     "--- a/a b.py\t2024-01-01 10:00:00\n"
     "+++ b/a b.py\t2024-01-02 11:00:00.000000000 +0100\n"
     "@@ -1 +1,2 @@\n",
     {{"a b.py", {{1, 2}}}}},
    {"only deletions still give a record without ranges",
     "diff --git a/a.py b/a.py\n"
     "--- a/a.py\n"
     "+++ b/a.py\n"
     "@@ -5,2 +4,0 @@\n"
     "-x\n"
     "-y\n",
     {{"a.py", {}}}},
    {"carriage returns before line feeds",
     "diff --git a/a.py b/a.py\r\n"
     "--- a/a.py\r\n"
     "+++ b/a.py\r\n"
     "@@ -1 +2,2 @@\r\n",
     {{"a.py", {{2, 3}}}}},
    {"a last line without a line feed still counts",
     "diff --git a/a.py b/a.py\n"
     "+++ b/a.py\n"
     "@@ -1 +8,2 @@",
     {{"a.py", {{8, 9}}}}},
    {"no diff --git header: a plain two-file comparison",
     "--- a.py\t2024-01-01\n"
     "+++ b.py\t2024-01-02\n"
     "@@ -1 +1 @@\n",
     {}},
    {"+++ outside a file header is content, and only the first target line counts",
     "diff --git a/a.py b/a.py\n"
     "--- a/a.py\n"
     "+++ b/a.py\n"
     "@@ -1 +1,2 @@\n"
     "+++ b/other.py\n"
     "+++ b/third.py\n"
     "@@ -9 +10 @@\n",
     {{"a.py", {{1, 2}, {10, 10}}}}},
    {"hunks before any target line are dropped",
     "diff --git a/a.py b/a.py\n"
     "@@ -1 +1,5 @@\n"
     "+++ b/a.py\n"
     "@@ -1 +3 @@\n",
     {{"a.py", {{3, 3}}}}},
    {"quoted target paths are unquoted",
     "diff --git \"a/caf\\303\\251.py\" \"b/caf\\303\\251.py\"\n"
     "--- \"a/caf\\303\\251.py\"\n"
     "+++ \"b/caf\\303\\251.py\"\n"
     "@@ -1 +1 @@\n"
     "diff --git \"a/tab\\there.py\" \"b/tab\\there.py\"\n"
     "+++ \"b/tab\\there.py\"\n"
     "@@ -2 +2 @@\n"
     "diff --git a/q.py b/q.py\n"
     "+++ \"b/say \\\"hi\\\"\\\\.py\"\n"
     "@@ -3 +3 @@\n",
     {{"caf\xc3\xa9.py", {{1, 1}}}, {"tab\there.py", {{2, 2}}}, {"say \"hi\"\\.py", {{3, 3}}}}},
    {"a malformed quoted path is taken as written",
     "diff --git a/x b/x\n"
     "+++ \"b/bad\\9.py\"\n"
     "@@ -1 +1 @@\n",
     {{"\"b/bad\\9.py\"", {{1, 1}}}}},
    {"the prefixes are learnt from the file header: custom, none, mnemonic",
     "diff --git x/pkg/a.py y/pkg/a.py\n"
     "--- x/pkg/a.py\n"
     "+++ y/pkg/a.py\n"
     "@@ -1 +1 @@\n"
     "diff --git b/a.py b/a.py\n"
     "--- b/a.py\n"
     "+++ b/a.py\n"
     "@@ -2 +2 @@\n"
     "diff --git i/w/a.py w/w/a.py\n"
     "+++ w/w/a.py\n"
     "@@ -3 +3 @@\n"
     "diff --git ./a.py ./a.py\n"
     "+++ ./a.py\n"
     "@@ -4 +4 @@\n"
     "diff --git src/new.py dst/new.py\n"
     "new file mode 100644\n"
     "--- /dev/null\n"
     "+++ dst/new.py\n"
     "@@ -0,0 +1 @@\n",
     {{"pkg/a.py", {{1, 1}}}, {"b/a.py", {{2, 2}}}, {"w/a.py", {{3, 3}}}, {"./a.py", {{4, 4}}}, {"new.py", {{1, 1}}}}},
    {"names with spaces, quotes and bytes that are not UTF-8, under custom prefixes",
     "diff --git x/a b.py y/a b.py\n"
     "+++ y/a b.py\t\n"
     "@@ -1 +1 @@\n"
     "diff --git \"x/caf\\303\\251 \\\"q\\\".py\" \"y/caf\\303\\251 \\\"q\\\".py\"\n"
     "+++ \"y/caf\\303\\251 \\\"q\\\".py\"\n"
     "@@ -2 +2 @@\n"
     "diff --git x/caf\xe9.py y/caf\xe9.py\n"
     "+++ y/caf\xe9.py\n"
     "@@ -3 +3 @@\n"
     "+caf\xe9\n",
     {{"a b.py", {{1, 1}}}, {"caf\xc3\xa9 \"q\".py", {{2, 2}}}, {"caf\xe9.py", {{3, 3}}}}},
    {"a rename or a copy names the new file without its prefix",
     "diff --git x/old.py y/new/a.py\n"
     "similarity index 90%\n"
     "rename from old.py\n"
     "rename to new/a.py\n"
     "--- x/old.py\n"
     "+++ y/new/a.py\n"
     "@@ -3 +3 @@\n"
     "diff --git x/a.py y/a copy.py\n"
     "copy from a.py\n"
     "copy to \"a copy.py\"\n"
     "+++ y/a copy.py\t\n"
     "@@ -4 +4 @@\n",
     {{"new/a.py", {{3, 3}}}, {"a copy.py", {{4, 4}}}}},
    {"a target the file header does not name loses one b/ and no more",
     "diff --git x/a.py y/a.py\n"
     "+++ b/b/other.py\n"
     "@@ -1 +1 @@\n"
     "diff --git x/a.py y/a.py\n"
     "+++ z/third.py\n"
     "@@ -1 +1 @@\n",
     {{"b/other.py", {{1, 1}}}, {"z/third.py", {{1, 1}}}}},
    {"bad hunk headers are skipped, the rest of the section is read",
     "diff --git a/a.py b/a.py\n"
     "+++ b/a.py\n"
     "@@ -1 +4,x @@\n"
     "@@ -1 +4, @@\n"
     "@@ -1 +-4 @@\n"
     "@@ -1 + @@\n"
     "@@ -1 @@\n"
     "@@ -1 +18446744073709551616 @@\n"
     "@@ -1 +5,2,9 @@\n"
     "@@ -1 ++7 @@\n",
     {{"a.py", {{5, 6}}}}},
    {"the end of a huge hunk saturates",
     "diff --git a/a.py b/a.py\n"
     "+++ b/a.py\n"
     "@@ -1 +18446744073709551614,5 @@\n"
     "@@ -1 +18446744073709551615 @@\n",
     {{"a.py", {{kMax - 1, kMax}, {kMax, kMax}}}}},
    {"several files keep their order",
     "diff --git a/z.py b/z.py\n"
     "+++ b/z.py\n"
     "@@ -1 +1 @@\n"
     "diff --git a/a.py b/a.py\n"
     "+++ b/a.py\n"
     "@@ -1 +2 @@\n",
     {{"z.py", {{1, 1}}}, {"a.py", {{2, 2}}}}},
    {"empty text", "", {}},
    {"context lines around a change are not changed lines",
     "diff --git a/a.py b/a.py\n"
     "--- a/a.py\n"
     "+++ b/a.py\n"
     "@@ -3,7 +3,8 @@ def f():\n"
     " one\n"
     " two\n"
     " three\n"
     "-old\n"
     "+new\n"
     "+newer\n"
     " four\n"
     " five\n"
     " six\n"
     "@@ -20,5 +21,7 @@\n"
     "+first\n"
     " kept\n"
     "+second\n"
     " kept\n"
     " kept\n"
     " kept\n"
     " kept\n",
     {{"a.py", {{6, 7}, {21, 21}, {23, 23}}}}},
    {"a hunk with context that only deletes adds nothing, as without context",
     "diff --git a/a.py b/a.py\n"
     "--- a/a.py\n"
     "+++ b/a.py\n"
     "@@ -1,4 +1,3 @@\n"
     " a\n"
     "-b\n"
     " c\n"
     " d\n",
     {{"a.py", {}}}},
    {"blank-stripped context, carriage returns and the no-newline marker inside a hunk",
     "diff --git a/a.py b/a.py\r\n"
     "+++ b/a.py\r\n"
     "@@ -1,3 +1,3 @@\r\n"
     "\r\n"
     "-x\r\n"
     "\\ No newline at end of file\r\n"
     "+y\r\n"
     " z\r\n",
     {{"a.py", {{2, 2}}}}},
    {"lines past a finished hunk are not its lines",
     "diff --git a/a.py b/a.py\n"
     "+++ b/a.py\n"
     "@@ -1 +1 @@\n"
     "-a\n"
     "+b\n"
     "\\ No newline at end of file\n"
     "+c\n"
     "-- \n"
     "2.39.0\n",
     {{"a.py", {{1, 1}}}}},
    {"a hunk cut short, or in another shape than Git's two sides, keeps its header's range",
     "diff --git a/a.py b/a.py\n"
     "+++ b/a.py\n"
     "@@ -1,4 +1,4 @@\n"
     " a\n"
     "+b\n"
     "diff --git a/b.py b/b.py\n"
     "+++ b/b.py\n"
     "@@@ -1,2 -1,2 +1,3 @@@\n"
     "++x\n"
     "  y\n"
     "  z\n"
     "@@ +5,2 @@\n"
     "+p\n"
     "+q\n",
     {{"a.py", {{1, 4}}}, {"b.py", {{1, 3}, {5, 6}}}}},
};

// Whether a first folder is a prefix shows only where both sides name a file alike; the path
// keeps it, and the reading without it is offered for whoever knows which files exist.
TEST(ParseUnifiedDiffTest, TheSameNameOnBothSidesLeavesItsFirstFolderInDoubt) {
  // without_first_folder is empty when the header settles the prefix question, and holds the path
  // minus its first folder when it does not.
  struct Case {
    const char* name;
    std::string_view text;
    std::string path;
    std::optional<std::string> without_first_folder;
  };
  // The same first folder on both sides may be a prefix or a real folder, so the path keeps it and
  // the shorter reading is offered. A bare name has no folder to drop, and Git's a/ b/ pair or a
  // rename settles the question.
  const Case cases[] = {
      {"the same prefix on both sides",
       "diff --git x/pkg/a.py x/pkg/a.py\n--- x/pkg/a.py\n+++ x/pkg/a.py\n@@ -1 +1 @@\n", "x/pkg/a.py", "pkg/a.py"},
      {"no prefix", "diff --git pkg/a.py pkg/a.py\n+++ pkg/a.py\n@@ -1 +1 @@\n", "pkg/a.py", "a.py"},
      {"quoted", "diff --git \"a/caf\\303\\251.py\" \"a/caf\\303\\251.py\"\n+++ \"a/caf\\303\\251.py\"\n@@ -1 +1 @@\n",
       "a/caf\xc3\xa9.py", "caf\xc3\xa9.py"},
      {"one name alone has no folder to doubt", "diff --git a.py a.py\n+++ a.py\n@@ -1 +1 @@\n", "a.py", std::nullopt},
      {"Git's own prefixes tell", "diff --git a/pkg/a.py b/pkg/a.py\n+++ b/pkg/a.py\n@@ -1 +1 @@\n", "pkg/a.py",
       std::nullopt},
      {"so does a rename", "diff --git x/old.py x/new.py\nrename from old.py\nrename to new.py\n+++ x/new.py\n@@ -1 +1 @@\n",
       "new.py", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case holds a single file section, so exactly one record must come back.
    const std::vector<FileDiff> parsed = parse_unified_diff(c.text);
    // ASSERT stops the case here, so parsed[0] is never read on an empty result.
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0].path, c.path);
    EXPECT_EQ(parsed[0].without_first_folder, c.without_first_folder);
  }
}

// Compares only path and ranges; without_first_folder is covered by the test above.
TEST(ParseUnifiedDiffTest, Cases) {
  for (const ParseCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<FileDiff> parsed = parse_unified_diff(c.text);
    // Checking the count first keeps the indexing below in bounds, since ASSERT leaves this case
    // on a mismatch.
    ASSERT_EQ(parsed.size(), c.expected.size());
    for (size_t i = 0; i < parsed.size(); ++i) {
      EXPECT_EQ(parsed[i].path, c.expected[i].path);
      // The count of ranges is asserted per file before indexing them, and the path is streamed to
      // show which file differs.
      ASSERT_EQ(parsed[i].ranges.size(), c.expected[i].ranges.size()) << parsed[i].path;
      for (size_t r = 0; r < parsed[i].ranges.size(); ++r) {
        // Both ends are compared because ranges are inclusive; an off-by-one in how a count
        // becomes an end shows only in end.
        EXPECT_EQ(parsed[i].ranges[r].start, c.expected[i].ranges[r].start);
        EXPECT_EQ(parsed[i].ranges[r].end, c.expected[i].ranges[r].end);
      }
    }
  }
}

}  // namespace
}  // namespace ravlet
