#include "pilk/duplication/suffix_array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace ravlet {
namespace {

std::vector<std::uint32_t> naive_suffix_array(const std::vector<std::uint32_t>& text) {
  std::vector<std::uint32_t> order(text.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  std::sort(order.begin(), order.end(), [&](std::uint32_t left, std::uint32_t right) {
    return std::lexicographical_compare(text.begin() + left, text.end(), text.begin() + right, text.end());
  });
  return order;
}

std::uint32_t alphabet_of(const std::vector<std::uint32_t>& text) {
  return text.empty() ? 1 : *std::max_element(text.begin(), text.end()) + 1;
}

void expect_matches_naive(const std::vector<std::uint32_t>& text, const std::string& label, std::uint32_t alphabet = 0) {
  if (alphabet == 0) alphabet = alphabet_of(text);
  const std::vector<std::uint32_t> expected = naive_suffix_array(text);
  EXPECT_EQ(build_suffix_array(text, alphabet), expected) << label;
  // A workspace left from a longer text must not leak into the result.
  std::vector<std::uint32_t> workspace(2 * text.size() + 3, 5);
  EXPECT_EQ(build_suffix_array(text, alphabet, workspace, nullptr), expected) << label << ", reused workspace";
  EXPECT_GE(workspace.size(), text.size() + 1) << label;
}

// Texts as the corpus builds them end in a unique 0; the builder must not depend on it.
std::vector<std::uint32_t> with_terminator(std::vector<std::uint32_t> text) {
  for (std::uint32_t& symbol : text) ++symbol;
  text.push_back(0);
  return text;
}

TEST(SuffixArrayTest, TinyTexts) {
  const std::vector<std::vector<std::uint32_t>> texts = {{}, {0}, {5}, {1, 0}, {0, 1}, {3, 3}, {2, 1, 2, 1, 0}};
  for (const auto& text : texts) expect_matches_naive(text, ::testing::PrintToString(text));
}

TEST(SuffixArrayTest, RandomTextsMatchNaiveSort) {
  std::mt19937 random(20261214);
  for (std::uint32_t alphabet : {2u, 3u, 4u, 17u, 1000u}) {
    for (std::size_t length : {15u, 16u, 17u, 40u, 257u, 3000u}) {
      for (int round = 0; round < 4; ++round) {
        std::uniform_int_distribution<std::uint32_t> symbol(0, alphabet - 1);
        std::vector<std::uint32_t> text(length);
        for (std::uint32_t& value : text) value = symbol(random);
        const std::string label = "alphabet " + std::to_string(alphabet) + " length " + std::to_string(length);
        expect_matches_naive(text, label);
        expect_matches_naive(with_terminator(text), label + " terminated");
      }
    }
  }
}

TEST(SuffixArrayTest, PeriodicTextsMatchNaiveSort) {
  for (std::size_t period = 1; period <= 9; ++period) {
    for (std::size_t length : {16u, 50u, 999u, 2048u}) {
      std::vector<std::uint32_t> text(length);
      for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<std::uint32_t>((i % period) * 7 % 5 + i % period);
      const std::string label = "period " + std::to_string(period) + " length " + std::to_string(length);
      expect_matches_naive(text, label);
      expect_matches_naive(with_terminator(text), label + " terminated");
    }
  }
  // Nested repetition: blocks of a repeated pattern separated by a marker.
  std::vector<std::uint32_t> nested;
  for (int block = 0; block < 40; ++block) {
    for (int i = 0; i < 5; ++i) nested.insert(nested.end(), {1, 2, 1, 3});
    nested.push_back(4);
  }
  expect_matches_naive(nested, "nested");
}

TEST(SuffixArrayTest, AllEqualTexts) {
  for (std::size_t length : {2u, 15u, 16u, 100u, 2500u}) {
    const std::vector<std::uint32_t> text(length, 7);
    expect_matches_naive(text, "all equal " + std::to_string(length));
    expect_matches_naive(with_terminator(text), "all equal terminated " + std::to_string(length));
  }
}

// Shaped like the token corpus: files of ids numbered by first appearance, some stretches pasted
// from earlier files, each file closed by a separator id of its own, the whole text by 0.
std::vector<std::uint32_t> corpus_like(std::size_t files, std::uint32_t vocabulary, std::mt19937& random) {
  std::vector<std::uint32_t> text;
  std::vector<std::uint32_t> id_of(vocabulary + files, 0);
  std::uint32_t next_id = 1;
  auto intern = [&](std::uint32_t value) {
    if (id_of[value] == 0) id_of[value] = next_id++;
    return id_of[value];
  };
  std::uniform_int_distribution<std::uint32_t> token(0, vocabulary - 1);
  std::uniform_int_distribution<std::size_t> length(0, 120);
  for (std::size_t file = 0; file < files; ++file) {
    const std::size_t tokens = length(random);
    if (file > 0 && text.size() > 40 && file % 3 == 0) {
      const std::size_t from = std::uniform_int_distribution<std::size_t>(0, text.size() - 40)(random);
      for (std::size_t k = 0; k < 40; ++k) text.push_back(text[from + k]);
    }
    for (std::size_t k = 0; k < tokens; ++k) text.push_back(intern(token(random)));
    text.push_back(intern(vocabulary + static_cast<std::uint32_t>(file)));
  }
  text.push_back(0);
  return text;
}

TEST(SuffixArrayTest, EdgeCaseTextsMatchNaiveSort) {
  std::mt19937 random(20261215);
  struct Case {
    std::string label;
    std::vector<std::uint32_t> text;
    std::uint32_t alphabet;  // 0: one past the largest symbol
  };
  std::vector<Case> cases;
  for (std::size_t length : {1u, 2u, 15u, 16u, 17u, 1000u}) {
    cases.push_back({"alphabet of one, length " + std::to_string(length), std::vector<std::uint32_t>(length, 0), 1});
  }
  for (std::size_t length : {15u, 16u, 17u, 600u}) {
    std::vector<std::uint32_t> rising(length);
    std::vector<std::uint32_t> falling(length);
    for (std::size_t i = 0; i < length; ++i) {
      rising[i] = static_cast<std::uint32_t>(i);
      falling[i] = static_cast<std::uint32_t>(length - i);
    }
    cases.push_back({"rising " + std::to_string(length), rising, 0});
    cases.push_back({"falling " + std::to_string(length), falling, 0});
  }
  {
    // Runs of equal symbols of growing and shrinking lengths, going up and down.
    std::vector<std::uint32_t> runs;
    for (std::uint32_t run = 1; run < 30; ++run) runs.insert(runs.end(), run, run % 4);
    for (std::uint32_t run = 30; run-- > 1;) runs.insert(runs.end(), run, 3 - run % 4);
    cases.push_back({"runs", runs, 0});
    cases.push_back({"runs, two symbols", std::vector<std::uint32_t>(runs.begin(), runs.end()), 0});
    for (std::uint32_t& symbol : cases.back().text) symbol %= 2;
  }
  {
    // Alphabets much larger than the text, or as large: bucket arrays that outgrow the workspace.
    std::vector<std::uint32_t> sparse(300);
    for (std::uint32_t& symbol : sparse) symbol = std::uniform_int_distribution<std::uint32_t>(0, 9)(random) * 100000;
    cases.push_back({"sparse symbols", sparse, 0});
    std::vector<std::uint32_t> small(200);
    for (std::uint32_t& symbol : small) symbol = std::uniform_int_distribution<std::uint32_t>(0, 3)(random);
    cases.push_back({"alphabet far above the symbols", small, 1u << 20});
    std::vector<std::uint32_t> permutation(5000);
    for (std::size_t i = 0; i < permutation.size(); ++i) permutation[i] = static_cast<std::uint32_t>(i);
    std::shuffle(permutation.begin(), permutation.end(), random);
    cases.push_back({"permutation", permutation, 0});
  }
  {
    // Every other symbol unique, as in a corpus of one-token files.
    std::vector<std::uint32_t> separated;
    for (std::uint32_t i = 0; i < 3000; ++i) separated.insert(separated.end(), {1, 2 + i});
    separated.push_back(0);
    cases.push_back({"one-token files", separated, 0});
  }
  for (std::size_t files : {1u, 5u, 60u, 400u}) {
    for (std::uint32_t vocabulary : {2u, 12u, 300u}) {
      cases.push_back({"corpus of " + std::to_string(files) + " files, vocabulary " + std::to_string(vocabulary),
                       corpus_like(files, vocabulary, random), 0});
    }
  }
  for (const Case& entry : cases) expect_matches_naive(entry.text, entry.label, entry.alphabet);
}

// For texts too long for the naive sort: the array is a permutation and each suffix is below the
// next, which only the suffix array satisfies.
void expect_sorted_suffixes(const std::vector<std::uint32_t>& text, const std::string& label) {
  const std::vector<std::uint32_t> suffix_array = build_suffix_array(text, alphabet_of(text));
  ASSERT_EQ(suffix_array.size(), text.size()) << label;
  std::vector<bool> seen(text.size(), false);
  for (std::uint32_t start : suffix_array) {
    ASSERT_LT(start, text.size()) << label;
    ASSERT_FALSE(seen[start]) << label;
    seen[start] = true;
  }
  for (std::size_t rank = 1; rank < suffix_array.size(); ++rank) {
    ASSERT_TRUE(std::lexicographical_compare(text.begin() + suffix_array[rank - 1], text.end(),
                                             text.begin() + suffix_array[rank], text.end()))
        << label << " at rank " << rank;
  }
}

TEST(SuffixArrayTest, LongTextsAreSorted) {
  std::mt19937 random(7);
  std::uniform_int_distribution<std::uint32_t> symbol(0, 5);
  auto random_text = [&](std::size_t length) {
    std::vector<std::uint32_t> text(length);
    for (std::uint32_t& value : text) value = 1 + symbol(random);
    return text;
  };
  // Runs of one symbol longer than the pieces the text is classified in, ending in a larger or a
  // smaller symbol or at the end of the text.
  for (std::uint32_t after : {9u, 0u}) {
    for (std::size_t run : {4095u, 4096u, 9000u}) {
      std::vector<std::uint32_t> text = random_text(36);
      // A larger symbol before the run makes its first position LMS exactly when the run is S-type.
      text.push_back(8);
      text.insert(text.end(), run, 3);
      text.push_back(after);
      const std::vector<std::uint32_t> tail = random_text(50);
      text.insert(text.end(), tail.begin(), tail.end());
      expect_sorted_suffixes(text, "run of " + std::to_string(run) + " then " + std::to_string(after));
    }
  }
  std::vector<std::uint32_t> trailing = random_text(100);
  trailing.push_back(8);
  trailing.insert(trailing.end(), 9000, 3);
  expect_sorted_suffixes(trailing, "run to the end");
  expect_sorted_suffixes(random_text(70000), "random");
}

}  // namespace
}  // namespace ravlet
