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

void expect_matches_naive(const std::vector<std::uint32_t>& text, const std::string& label) {
  const std::vector<std::uint32_t> expected = naive_suffix_array(text);
  EXPECT_EQ(build_suffix_array(text, alphabet_of(text)), expected) << label;
  // A workspace left from a longer text must not leak into the result.
  std::vector<std::uint32_t> workspace(2 * text.size() + 3, 5);
  EXPECT_EQ(build_suffix_array(text, alphabet_of(text), workspace), expected) << label << ", reused workspace";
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

}  // namespace
}  // namespace ravlet
