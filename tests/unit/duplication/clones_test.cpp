#include "pilk/duplication/clones.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "duplication/synthetic_files.h"

namespace ravlet::duplication {

void PrintTo(const RepeatGroup& group, std::ostream* out) {
  *out << ::testing::PrintToString(group.starts) << " x " << group.length;
}

namespace {

using ravlet::testing::concat;
using ravlet::testing::distinct_run;
using ravlet::testing::pointers;
using ravlet::testing::synthetic_file;

constexpr std::uint32_t kNoFile = TokenPosition::kNoFile;

// Every position of the corpus and one past its end.
std::vector<TokenPosition> listed(const CorpusPositions& positions) {
  std::vector<TokenPosition> listed;
  for (std::uint64_t p = 0; p <= positions.size(); ++p) listed.push_back(positions.at(p));
  return listed;
}

TEST(TokenCorpusTest, FileWithoutTokensGivesSeparatorAndTerminator) {
  const std::vector<SourceFile> files = {synthetic_file("a.py", {})};
  const TokenCorpus corpus = build_token_corpus(pointers(files), nullptr);
  EXPECT_EQ(corpus.ids, (std::vector<std::uint32_t>{1, 0}));
  EXPECT_EQ(listed(corpus.positions), (std::vector<TokenPosition>{{kNoFile, 0, 0}, {kNoFile, 0, 0}, {kNoFile, 0, 0}}));
  EXPECT_TRUE(find_repeated_token_runs(corpus, 1, nullptr).empty());
}

TEST(TokenCorpusTest, IdsFollowFirstAppearanceWithSeparatorsInterned) {
  const std::vector<SourceFile> files = {synthetic_file("a.py", {40, 30, 40}, {3, 3, 5}),
                                         synthetic_file("b.py", {30, 50})};
  const TokenCorpus corpus = build_token_corpus(pointers(files), nullptr);
  EXPECT_EQ(corpus.ids, (std::vector<std::uint32_t>{1, 2, 1, 3, 2, 4, 5, 0}));
  EXPECT_EQ(listed(corpus.positions), (std::vector<TokenPosition>{{0, 3, 3},
                                                          {0, 3, 3},
                                                          {0, 5, 5},
                                                          {kNoFile, 0, 0},
                                                          {1, 1, 1},
                                                          {1, 2, 2},
                                                          {kNoFile, 0, 0},
                                                          {kNoFile, 0, 0},
                                                          {kNoFile, 0, 0}}));
}

struct RepeatCase {
  const char* name;
  std::vector<std::vector<std::uint64_t>> files;
  std::uint64_t threshold;
  std::vector<RepeatGroup> expected;
};

TEST(RepeatedTokenRunsTest, Cases) {
  const std::vector<std::uint64_t> run = distinct_run(100, 6);
  const std::vector<RepeatCase> cases = {
      // The shared prefix stops at the separators, which differ.
      {"two identical files", {run, run}, 3, {{{0, 7}, 6}}},
      {"threshold above every shared prefix", {run, run}, 7, {}},
      {"threshold 0", {run, run}, 0, {}},
      // Copies at 0, 10 and 19; the first two go on with 60, 61 for two more tokens.
      {"three copies, two of them longer",
       {concat({run, {60, 61}, {1000}}), concat({run, {60, 61}, {2000}, run, {3000}})},
       4,
       {{{0, 10, 19}, 6}}},
      // Every copy follows token 50: the run one token earlier covers it.
      {"preceded by the same token everywhere", {concat({{50}, run}), concat({{50}, run})}, 6, {{{0, 8}, 7}}},
      // The common prefixes are computed in pieces of 65536 positions; one copy spans the border.
      {"copy across a piece border",
       {concat({distinct_run(1000000, 65530), run, distinct_run(2000000, 10)}), concat({distinct_run(3000000, 5), run})},
       4,
       {{{65530, 65552}, 6}}},
      // Long enough that the prefix lengths are worked out in several pieces; both copies
      // straddle the places where one piece ends and the next begins.
      {"copies far apart in a long corpus",
       {concat({distinct_run(1'000'000, 65'530), distinct_run(500, 40), distinct_run(2'000'000, 65'500),
                distinct_run(500, 40), {3000}})},
       30,
       {{{65'530, 131'070}, 40}}},
  };
  for (const RepeatCase& c : cases) {
    std::vector<SourceFile> files;
    for (std::size_t i = 0; i < c.files.size(); ++i) files.push_back(synthetic_file("f" + std::to_string(i), c.files[i]));
    const TokenCorpus corpus = build_token_corpus(pointers(files), nullptr);
    EXPECT_EQ(find_repeated_token_runs(corpus, c.threshold, nullptr), c.expected) << c.name;
  }
}

// A corpus large enough that its suffixes are searched in several slices, where nearly every
// rank belongs to a group: each of many short runs occurs once in each of three files, in a
// different order in each, so every group is exactly one run with three copies, and any group
// cut, lost or found twice at a slice boundary shows.
TEST(RepeatedTokenRunsTest, LargeCorpusGivesEveryRunOnce) {
  constexpr std::size_t kRuns = 20000;
  constexpr std::uint64_t kLength = 10;
  // Steps through the runs coprime with their count and far from 1, so no two runs that follow
  // each other in one file do so in another.
  const std::vector<std::size_t> steps = {1, 7919, 4999};
  std::vector<SourceFile> files;
  std::vector<std::vector<std::uint64_t>> starts(kRuns);
  std::uint64_t base = 0;
  for (std::size_t f = 0; f < steps.size(); ++f) {
    std::vector<std::uint64_t> values;
    for (std::size_t k = 0; k < kRuns; ++k) {
      const std::size_t run = (k * steps[f]) % kRuns;
      starts[run].push_back(base + values.size());
      for (std::uint64_t value : distinct_run(1 + run * kLength, kLength)) values.push_back(value);
    }
    base += values.size() + 1;
    files.push_back(synthetic_file("f" + std::to_string(f), values));
  }
  const TokenCorpus corpus = build_token_corpus(pointers(files), nullptr);

  std::vector<RepeatGroup> found = find_repeated_token_runs(corpus, kLength, nullptr);
  for (RepeatGroup& group : found) std::sort(group.starts.begin(), group.starts.end());
  std::sort(found.begin(), found.end(), [](const RepeatGroup& left, const RepeatGroup& right) {
    return left.starts < right.starts;
  });
  std::vector<RepeatGroup> expected;
  for (std::size_t run = 0; run < kRuns; ++run) expected.push_back({starts[run], kLength});
  ASSERT_EQ(found.size(), expected.size());
  EXPECT_EQ(found, expected);
}

}  // namespace
}  // namespace ravlet::duplication
