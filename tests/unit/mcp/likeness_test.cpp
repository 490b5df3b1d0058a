// The one rule by which the gate takes lines for another's: a hunk of theirs standing whole.

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "mcp/gate/likeness.h"

namespace ravlet::mcp {
namespace {

std::vector<LineRange> like(const std::vector<std::string_view>& text, const std::vector<LineRange>& candidates,
                            const std::vector<std::vector<std::string>>& hunks) {
  std::vector<std::span<const std::string>> spans(hunks.begin(), hunks.end());
  return lines_like(text, candidates, spans);
}

TEST(Likeness, TheCandidatesWhereAHunkStandsWholeAreLikeIt) {
  const std::vector<std::string_view> text = {"def used():", "    return 1", "", "", "def rows(r):", "    return r",
                                              "", "", "def rows(r):", "    return r"};
  const std::vector<std::string> rows = {"", "", "def rows(r):", "    return r", ""};
  struct Case {
    const char* name;
    std::vector<LineRange> candidates;
    std::vector<std::vector<std::string>> hunks;
    std::vector<LineRange> want;
  };
  const Case cases[] = {
      // The blank lines about a hunk are not its own.
      {"each place it stands", {{1, 10}}, {rows}, {{5, 6}, {9, 10}}},
      {"among the candidates only", {{5, 6}}, {rows}, {{5, 6}}},
      // A diff may call the first `return r` changed where the text has the second added.
      {"the candidates where it stands, whatever lines beside them", {{6, 9}}, {rows}, {{6, 6}, {9, 9}}},
      {"one line alike tells nothing", {{1, 10}}, {{"    return r"}, {"", "def rows(r):", ""}}, {}},
      {"a line the text has not", {{1, 10}}, {{"def rows(r):", "    return x"}}, {}},
      {"blank lines inside count as they stand", {{1, 10}}, {{"    return 1", "", "", "def rows(r):"}}, {{2, 5}}},
      {"overlapping hunks cover both", {{1, 10}}, {{"    return 1", "", "", "def rows(r):"}, rows},
       {{2, 6}, {9, 10}}},
      {"no hunk", {{1, 10}}, {}, {}},
      {"the whole file a candidate", {kWholeFile}, {rows}, {{5, 6}, {9, 10}}},
  };
  for (const Case& c : cases) EXPECT_EQ(like(text, c.candidates, c.hunks), c.want) << c.name;
}

// A hunk that begins as another ends, and one that holds another, are each found wherever they
// stand: the automaton falls back to the longest hunk begun.
TEST(Likeness, HunksThatShareLinesAreEachFound) {
  const std::vector<std::string_view> text = {"a", "b", "a", "b", "c", "x", "b", "c", "d"};
  EXPECT_EQ(like(text, {{1, 9}}, {{"a", "b", "c"}, {"b", "c", "d"}}), (std::vector<LineRange>{{3, 5}, {7, 9}}));
  EXPECT_EQ(like(text, {{1, 9}}, {{"a", "b", "a", "b", "d"}, {"b", "c"}}),
            (std::vector<LineRange>{{4, 5}, {7, 8}}));
}

// A table of many equal rows, every row a candidate, costs one pass however often a row repeats
// (a check of the answer: the cost is measured in bench/).
TEST(Likeness, ATableOfEqualRowsIsCoveredWhole) {
  std::vector<std::string_view> text(5000, "    (0, 0),");
  text.insert(text.begin(), "TABLE = [");
  text.emplace_back("]");
  std::vector<std::string> hunk(text.begin(), text.end());
  EXPECT_EQ(like(text, {{1, text.size()}}, {hunk, hunk}), (std::vector<LineRange>{{1, text.size()}}));
  const std::vector<std::string> rows(3, "    (0, 0),");
  EXPECT_EQ(like(text, {{1, 100}}, {rows}), (std::vector<LineRange>{{2, 100}}));
}

}  // namespace
}  // namespace ravlet::mcp
