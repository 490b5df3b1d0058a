/*
 * Tests json_nested_too_deep, which counts open arrays and objects outside strings and flags text
 * reaching 128 levels, and check_json_nesting, which turns that verdict into an error or success.
 */
#include "util/json_nesting.h"

#include <gtest/gtest.h>

#include <string>

namespace ravlet {
namespace {

// Repeats piece count times; "{\"a\":[" opens two levels per copy, so 64 copies reach 128.
std::string nested_copies(std::string_view piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

// Brackets count only outside strings; closing brackets give levels back.
TEST(JsonNestingTest, CountsOpenArraysAndObjectsOutsideStrings) {
  const struct {
    std::string name;
    std::string text;
    bool too_deep;
  } cases[] = {
      {"127 levels", nested_copies("[", 127) + nested_copies("]", 127), false},
      {"128 levels", nested_copies("[", 128) + nested_copies("]", 128), true},
      {"objects and arrays mixed", nested_copies("{\"a\":[", 64) + nested_copies("]}", 64), true},
      {"many shallow values in a row", nested_copies("[[1],{\"a\":{}}],", 10000), false},
      {"brackets inside strings", "[\"" + nested_copies("[{", 500) + "\"]", false},
      {"an escaped quote keeps the string open", "[\"\\\"" + nested_copies("[", 500) + "\"]", false},
      {"an escaped backslash ends before the quote", "[\"\\\\\"" + nested_copies("[", 200), true},
  };
  // The last row is too deep because "\\\\" is an escaped backslash, so the following quote closes
  // the string and the 200 brackets after it count.
  for (const auto& test : cases) EXPECT_EQ(json_nested_too_deep(test.text), test.too_deep) << test.name;
  EXPECT_EQ(check_json_nesting(nested_copies("[", 128)).error().message(), "JSON nested 128 or more levels deep");
  EXPECT_TRUE(check_json_nesting("{}"));
}

}  // namespace
}  // namespace ravlet
