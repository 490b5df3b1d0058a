/*
 * Tests the whole duplication search and its helpers: ranking clone groups, splitting files by
 * language, and detect_duplication over parsed Python sources with its settings and exclusion
 * globs. The checks cover the switches that turn the search off, digests that follow the copied
 * code rather than its position, and results that stay the same whatever the thread count of the
 * TBB arena. ParsedProject parses the sources and describes the groups as text for comparison.
 */
#include "pilk/duplication/duplication.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <tbb/task_arena.h>

#include "duplication/parsed_project.h"
#include "support/globs.h"

namespace ravlet {
namespace {

using ravlet::testing::ParsedProject;

// Builds a group of the given level and length with copies occurrences in f.py, the i-th on line i
// + 1; the marker goes in the field the ranking test reads back as the hint.
CloneGroup group(ActionLevel action, std::uint64_t length, std::size_t copies, std::string marker) {
  CloneGroup result{action, length, {}, std::move(marker)};
  for (std::size_t i = 0; i < copies; ++i) result.occurrences.push_back({"f.py", i + 1, i + 1});
  return result;
}

TEST(DuplicationTest, RankingIsStableOnLevelAndWeight) {
  std::vector<CloneGroup> groups = {group(ActionLevel::info, 0, 2, "class name"),
                                    group(ActionLevel::advisory, 100, 2, "first 200"),
                                    group(ActionLevel::advisory, 10, 2, "small"),
                                    group(ActionLevel::advisory, 50, 4, "second 200"),
                                    group(ActionLevel::warning, 1, 2, "warning")};
  rank_clone_groups(groups);
  std::vector<std::string> order;
  for (const CloneGroup& ranked : groups) order.push_back(*ranked.hint);
  // Warnings come first and info last; among advisories the weight is length × copies, so 100 × 2
  // and 50 × 4 tie at 200 and keep their input order, ahead of 10 × 2 = 20.
  EXPECT_EQ(order, (std::vector<std::string>{"warning", "first 200", "second 200", "small", "class name"}));
}

constexpr const char* kLongFunction =
    "def compute(order, rates):\n"
    "    total = 0\n"
    "    for line in order.lines:\n"
    "        price = line.price * line.quantity\n"
    "        if line.discount:\n"
    "            price = price - price * line.discount / 100\n"
    "        total += price\n"
    "    tax = total * rates.get(order.region, 0.2)\n"
    "    if total > 1000:\n"
    "        total = total - 50\n"
    "    return round(total + tax, 2)\n";

TEST(DuplicationTest, NothingWithThresholdZeroNoFilesOrEverythingExcluded) {
  ParsedProject project({{"a.py", std::string(kLongFunction) + "\nclass Config:\n    pass\n"},
                         {"b.py", std::string(kLongFunction) + "\nclass Config:\n    pass\n"}});
  Duplication settings;
  settings.class_name_duplicates = true;
  // Default settings find the shared function as one group, and class_name_duplicates adds Config
  // as the second.
  EXPECT_EQ(detect_duplication(project.files(), settings, RootedGlobs(), nullptr).size(), 2u);

  Duplication off = settings;
  // A threshold of 0 switches the search off even though copies exist.
  off.threshold = 0;
  EXPECT_TRUE(detect_duplication(project.files(), off, RootedGlobs(), nullptr).empty());
  EXPECT_TRUE(detect_duplication({}, settings, RootedGlobs(), nullptr).empty());
  // A glob that matches every .py file excludes both files, leaving nothing to compare.
  EXPECT_TRUE(detect_duplication(project.files(), settings, testing::configured_globs({"**/*.py"}), nullptr).empty());
}

constexpr const char* kSummary =
    "def summarise(rows):\n"
    "    total = 0\n"
    "    for row in rows:\n"
    "        if row.amount > 0:\n"
    "            total += row.amount\n"
    "        else:\n"
    "            total -= row.refund\n"
    "    average = total / max(len(rows), 1)\n"
    "    largest = max((row.amount for row in rows), default=0)\n"
    "    return {'total': total, 'average': average, 'count': len(rows), 'largest': largest}\n";

// Two groups over the same two files differ by the code they copy, and keep it when they move.
TEST(DuplicationTest, GroupsAreToldApartByWhatTheyCopyNotWhereTheyLie) {
  const std::string between_a = "\ndef describe(target):\n    return 'export to ' + target\n\n";
  const std::string between_b =
      "\ndef title(name, level, width, fill, upper):\n    text = name.upper() if upper else name\n"
      "    return (fill * level) + ' ' + text.center(width, fill)\n\n";
  // The two files share the long function and the summary but differ in the code between them, so
  // the copies form two separate groups, and Config adds a third.
  const std::string a = std::string(kLongFunction) + between_a + kSummary + "\nclass Config:\n    pass\n";
  const std::string b = std::string(kLongFunction) + between_b + kSummary + "\nclass Config:\n    pass\n";
  Duplication settings;
  settings.class_name_duplicates = true;
  auto digests = [&](const std::string& first, const std::string& second) {
    ParsedProject project({{"a.py", first}, {"b.py", second}});
    std::vector<std::uint64_t> out;
    for (const CloneGroup& group : detect_duplication(project.files(), settings, RootedGlobs(), nullptr)) {
      out.push_back(group.content_digest);
    }
    return out;
  };
  const std::vector<std::uint64_t> in_place = digests(a, b);
  ASSERT_EQ(in_place.size(), 3u);
  EXPECT_NE(in_place[0], in_place[1]);
  EXPECT_NE(in_place[1], in_place[2]);
  EXPECT_NE(in_place[0], in_place[2]);
  // Prepending three lines shifts every span in a.py, yet the same three digests come back in the
  // same order.
  EXPECT_EQ(digests("\n\n# moved down\n" + a, b), in_place);
}

TEST(DuplicationTest, FilesGroupByLanguageKeepingOrder) {
  ParsedProject project({{"a.py", "x = 1\n"}, {"b.py", "y = 2\n"}, {"c.py", "z = 3\n"}});
  std::vector<SourceFile> files = project.files();
  // With the middle file marked Rust, the groups come in order of each language's first file, and
  // files keep their input order within a group.
  files[1].language = Language::Rust;
  std::vector<const SourceFile*> input = {&files[0], &files[1], &files[2]};
  const std::vector<std::vector<const SourceFile*>> groups = group_files_by_language(input);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0], (std::vector<const SourceFile*>{&files[0], &files[2]}));
  EXPECT_EQ(groups[1], (std::vector<const SourceFile*>{&files[1]}));
}

// Token ids, the suffix array and so every group and its order follow from the input alone;
// the corpus is built and searched on however many threads the pool has.
TEST(DuplicationTest, SameGroupsWhateverTheNumberOfThreads) {
  testing::PythonTree::Sources sources;
  for (int i = 0; i < 48; ++i) {
    std::string text = fmt::format("import m{}\n\nvalue_{} = {}\n\n", i % 7, i, i);
    // Exact copies in every third file, renamed copies in the others, unique code between.
    if (i % 3 == 0) text += kLongFunction;
    // Every third file, starting at i = 1, gets a short function with names that vary by file
    // instead of the shared long one.
    if (i % 3 == 1) text += fmt::format("def compute_{0}(order_{0}, rates):\n    return [order_{0} * rates for _ in range({0})]\n", i);
    // Four bodies of one length that differ only in their operators: groups of equal weight,
    // whose order comes from the suffix array alone.
    const int body = i % 4;
    text += fmt::format("\ndef step_{}(a, b):\n", i);
    // The operator index (body + line × (body + 1)) mod 4 gives each body its own sequence: body 0
    // cycles + - * /, and body 1 alternates - and /.
    for (int line = 0; line < 8; ++line) text += fmt::format("    a = a {} b\n", "+-*/"[(body + line * (body + 1)) % 4]);
    // Every fourth file declares Settings with either size_0 or size_1, so class names repeat and
    // the typed fields only partly match.
    if (i % 4 == 0) text += fmt::format("\nclass Settings:\n    name: str\n    size_{}: int\n", i % 2);
    if (i % 5 == 0) {
      std::string renamed = kLongFunction;
      for (std::size_t at = renamed.find("total"); at != std::string::npos; at = renamed.find("total", at + 1)) {
        // "total" and "sum05" (for i = 5) are both five characters, so the renamed copy keeps its
        // layout and differs only in that name.
        renamed.replace(at, 5, fmt::format("sum{:02}", i));
      }
      text += "\n" + renamed;
    }
    // Enough unrelated code that the files spread over the threads.
    text += fmt::format("\ndef filler_{}(a, b, c):\n", i);
    // The seed depends on the file index, so each file's filler differs from the others but is the
    // same on every run.
    std::uint32_t state = 2654435761u * static_cast<std::uint32_t>(i + 1);
    for (int line = 0; line < 150; ++line) {
      state = state * 1664525u + 1013904223u;
      // The top four bits choose the form, 0 to 15, and its bits pick the target, an optional "-",
      // an optional "not ", the callee and the arguments.
      const unsigned form = state >> 28;
      text += fmt::format("    {} = {}{}{}({})\n", "abc"[form % 3], form & 4 ? "-" : "", form & 8 ? "not " : "",
                          "abc"[(form / 3) % 3], form % 2 ? "a, b" : "c");
    }
    sources.push_back({fmt::format("pkg{}/mod_{}.py", i % 5, i), text});
  }
  ParsedProject project(sources);
  Duplication settings;
  // Near misses are switched on so that the renamed copies count as well as the exact ones.
  settings.threshold = 40;
  settings.near_miss = true;
  settings.class_name_duplicates = true;
  std::vector<std::string> expected;
  for (int threads : {1, 2, 3, 8}) {
    // The arena caps the search at this many threads; the single-threaded run is the reference for
    // the others.
    tbb::task_arena arena(threads);
    const std::vector<std::string> found = arena.execute(
        [&] { return project.describe(detect_duplication(project.files(), settings, RootedGlobs(), nullptr)); });
    if (threads == 1) {
      expected = found;
      // Requiring at least seven groups keeps the comparison from passing on an empty result.
      ASSERT_GE(expected.size(), 7u);
    } else {
      EXPECT_EQ(found, expected) << threads << " threads";
    }
  }
}

}  // namespace
}  // namespace ravlet
