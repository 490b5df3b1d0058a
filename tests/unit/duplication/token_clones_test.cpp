/*
 * Tests the token clone search and the helpers it is built from. detect_token_clones runs over
 * synthetic files with one token per line. The cases show gapped runs stitched within max_gap,
 * overlapping copies in one file dropped, and a near-miss group dropped when it repeats a token
 * group. Lower-level tests call the corpus, span, sorting, merging and signature helpers directly.
 */
#include "pilk/duplication/token_clones.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "duplication/parsed_project.h"
#include "duplication/synthetic_files.h"

namespace ravlet::duplication {
namespace {

using ravlet::testing::concat;
using ravlet::testing::distinct_run;
using ravlet::testing::pointers;
using ravlet::testing::synthetic_file;

// "length: file start-end, ..." per group.
std::vector<std::string> describe(const std::vector<CloneGroup>& groups) {
  std::vector<std::string> lines;
  for (const CloneGroup& group : groups) {
    std::string line = std::to_string(group.token_length) + ":";
    for (const CloneOccurrence& occurrence : group.occurrences) {
      line += fmt::format(" {} {}-{}", occurrence.file, occurrence.start_row, occurrence.end_row);
    }
    if (group.hint) line += " (" + *group.hint + ")";
    lines.push_back(line);
  }
  return lines;
}

Duplication settings(std::uint64_t threshold, std::uint64_t max_gap) {
  Duplication duplication;
  duplication.threshold = threshold;
  duplication.max_gap = max_gap;
  return duplication;
}

TEST(TokenClonesTest, GappedRunsAreStitchedWithinMaxGap) {
  const std::vector<std::uint64_t> first = distinct_run(1000, 60);
  const std::vector<std::uint64_t> second = distinct_run(2000, 55);
  const std::vector<SourceFile> files = {synthetic_file("a.py", concat({first, {5000, 5001, 5002}, second})),
                                         synthetic_file("b.py", concat({first, {6000, 6001, 6002}, second}))};
  struct Case {
    std::uint64_t max_gap;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {10, {"115: a.py 1-118 b.py 1-118"}},
      {3, {"115: a.py 1-118 b.py 1-118"}},
      {2, {"60: a.py 1-60 b.py 1-60", "55: a.py 64-118 b.py 64-118"}},
      {0, {"60: a.py 1-60 b.py 1-60", "55: a.py 64-118 b.py 64-118"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(detect_token_clones(pointers(files), settings(50, c.max_gap), nullptr)), c.expected)
        << "max_gap " << c.max_gap;
  }
}

TEST(TokenClonesTest, ChainOfGappedRunsGrowsOverPasses) {
  std::vector<std::uint64_t> left;
  std::vector<std::uint64_t> right;
  for (std::uint64_t part = 0; part < 4; ++part) {
    const std::vector<std::uint64_t> run = distinct_run(1000 + 100 * part, 20);
    left = concat({left, run, {5000 + part}});
    right = concat({right, run, {6000 + part}});
  }
  const std::vector<SourceFile> files = {synthetic_file("a.py", left), synthetic_file("b.py", right)};
  EXPECT_EQ(describe(detect_token_clones(pointers(files), settings(20, 1), nullptr)),
            (std::vector<std::string>{"80: a.py 1-83 b.py 1-83"}));
}

TEST(TokenClonesTest, CopiesOverlappingInOneFileAreDropped) {
  std::vector<std::uint64_t> period_three;
  for (int i = 0; i < 10; ++i) period_three.insert(period_three.end(), {20, 21, 22});
  std::vector<std::uint64_t> period_two;
  for (int i = 0; i < 5; ++i) period_two.insert(period_two.end(), {20, 21});
  const std::vector<std::uint64_t> run = distinct_run(100, 6);
  struct Case {
    const char* name;
    std::vector<SourceFile> files;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"back-to-back pattern keeps every copy after the last kept one",
       {synthetic_file("a.py", period_three)},
       {"6: a.py 1-6 a.py 7-12 a.py 13-18 a.py 19-24 a.py 25-30"}},
      {"one copy left drops the group", {synthetic_file("a.py", period_two)}, {}},
      // The second copy in a.py starts on line 1 too and comes later in the corpus.
      {"same start line",
       {synthetic_file("a.py", concat({run, {9}, run}), {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2}),
        synthetic_file("b.py", run, {1, 1, 1, 1, 1, 1})},
       {"6: a.py 1-1 b.py 1-1"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(detect_token_clones(pointers(c.files), settings(6, 0), nullptr)), c.expected) << c.name;
  }
}

TEST(TokenClonesTest, NearMissGroupEqualToATakenTokenGroupIsDropped) {
  // The token run starts at the parameter on line 1 and reaches into the shared call after the
  // function, so it has as many tokens as the function and the same start lines.
  Duplication near_miss = settings(5, 0);
  near_miss.near_miss = true;
  struct Case {
    const char* name;
    const char* trailer;
    std::vector<std::string> expected;
  };
  // With go() following, the token group matches the near-miss group in length and start lines, so
  // only the token group is reported. Without it the token run stops at 5 tokens, the signatures
  // differ, and both groups stay.
  const Case cases[] = {
      {"same signature", "go()\n", {"7: a.py 1-3 b.py 1-3"}},
      {"other length", "", {"5: a.py 1-2 b.py 1-2", "7: a.py 1-2 b.py 1-2 (consistent-rename clone)"}},
  };
  for (const Case& c : cases) {
    ravlet::testing::ParsedProject project({{"a.py", std::string("def f(x):\n    return run(A)\n") + c.trailer},
                                            {"b.py", std::string("def g(x):\n    return run(A)\n") + c.trailer}});
    EXPECT_EQ(project.describe(detect_token_clones(project.file_pointers(), near_miss, nullptr)), c.expected) << c.name;
  }
}

TEST(TokenClonesTest, SpansOutsideFileTokensAreLeftOut) {
  const std::vector<SourceFile> files = {synthetic_file("a.py", {30, 31})};
  const TokenCorpus corpus = build_token_corpus(pointers(files), nullptr);  // 30 31 separator terminator
  // Only the first span stays within the file's two tokens. The others reach the separator, start
  // on it or run past the corpus end, and are left out rather than mapped to lines.
  const SpanGroup group{{{0, 2}, {1, 3}, {2, 3}, {3, 9}}, 2};
  EXPECT_EQ(spans_to_occurrences(group, pointers(files), corpus.positions),
            (std::vector<CloneOccurrence>{{"a.py", 1, 2}}));
}

TEST(TokenClonesTest, OccurrencesSortByPathComponentsThenStartRow) {
  std::vector<CloneOccurrence> occurrences = {
      {"./a-b/x.py", 1, 5}, {"./a/x.py", 9, 12}, {"./a/x.py", 2, 4}, {"./a/b/c.py", 7, 8}, {"./a/x.py", 2, 3}};
  // Paths compare component by component, so "./a/b/c.py" and "./a/x.py" sort before "./a-b/x.py"
  // even though '-' is below '/' as a byte. Equal paths go by start row, and 2-4 stays ahead of
  // 2-3 as in the input.
  sort_occurrences(occurrences);
  EXPECT_EQ(occurrences, (std::vector<CloneOccurrence>{
                             {"./a/b/c.py", 7, 8}, {"./a/x.py", 2, 4}, {"./a/x.py", 2, 3}, {"./a/x.py", 9, 12}, {"./a-b/x.py", 1, 5}}));
}

TEST(TokenClonesTest, OverlapIsTestedAgainstTheLastKeptCopyOnly) {
  // 3-10 is dropped against 1-5; 6-7 is then compared with 1-5, not with 3-10.
  const std::vector<CloneOccurrence> merged =
      merge_overlapping_occurrences({{"a.py", 6, 7}, {"a.py", 3, 10}, {"a.py", 1, 5}, {"b.py", 2, 3}});
  EXPECT_EQ(merged, (std::vector<CloneOccurrence>{{"a.py", 1, 5}, {"a.py", 6, 7}, {"b.py", 2, 3}}));
}

TEST(TokenClonesTest, SignatureIgnoresOrderAndEndRows) {
  // The signature mixes the token length with each occurrence's file and start row. End rows and
  // the order of occurrences leave it unchanged.
  const std::uint64_t base = clone_signature(50, {{"a.py", 1, 9}, {"b.py", 4, 12}});
  EXPECT_EQ(clone_signature(50, {{"b.py", 4, 30}, {"a.py", 1, 2}}), base);
  EXPECT_NE(clone_signature(51, {{"a.py", 1, 9}, {"b.py", 4, 12}}), base);
  EXPECT_NE(clone_signature(50, {{"a.py", 1, 9}, {"b.py", 5, 12}}), base);
  EXPECT_NE(clone_signature(50, {{"a.py", 1, 9}, {"c.py", 4, 12}}), base);
}

}  // namespace
}  // namespace ravlet::duplication
