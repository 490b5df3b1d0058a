#include "pilk/duplication/clones.h"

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
  const TokenCorpus corpus = build_token_corpus(pointers(files));
  EXPECT_EQ(corpus.ids, (std::vector<std::uint32_t>{1, 0}));
  EXPECT_EQ(listed(corpus.positions), (std::vector<TokenPosition>{{kNoFile, 0, 0}, {kNoFile, 0, 0}, {kNoFile, 0, 0}}));
  EXPECT_TRUE(find_repeated_token_runs(corpus, 1).empty());
}

TEST(TokenCorpusTest, IdsFollowFirstAppearanceWithSeparatorsInterned) {
  const std::vector<SourceFile> files = {synthetic_file("a.py", {40, 30, 40}, {3, 3, 5}),
                                         synthetic_file("b.py", {30, 50})};
  const TokenCorpus corpus = build_token_corpus(pointers(files));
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
    const TokenCorpus corpus = build_token_corpus(pointers(files));
    EXPECT_EQ(find_repeated_token_runs(corpus, c.threshold), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace ravlet::duplication
