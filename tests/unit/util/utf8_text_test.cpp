#include <string>

#include <gtest/gtest.h>

#include "util/utf8_text.h"

namespace ravlet {
namespace {

TEST(Utf8TextTest, ValidityFollowsTheWellFormedTable) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xC3\xA9", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xC3", false},              // truncated
      {"\xC0\xAF", false},          // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\x80", false},              // lone continuation
      {"a\xFF", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

TEST(Utf8TextTest, LossyDecodingReplacesEachMaximalInvalidPart) {
  EXPECT_EQ(utf8_lossy("a\xC3\xA9"), "a\xC3\xA9");
  EXPECT_EQ(utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(utf8_lossy("\xE2\x82" "x"), "\xEF\xBF\xBD" "x");
  EXPECT_EQ(utf8_lossy("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf8TextTest, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_white_space("  \t x y \n"), "x y");
  EXPECT_EQ(trim_white_space("\xC2\xA0x\xE3\x80\x80"), "x");
  EXPECT_EQ(trim_white_space(" \xC3\xA9 "), "\xC3\xA9");
  EXPECT_EQ(trim_white_space("   "), "");
}

TEST(Utf8TextTest, UppercaseCoversOtherAlphabets) {
  struct Case {
    char32_t code_point;
    bool upper;
  };
  const Case cases[] = {{U'A', true}, {U'Z', true}, {U'a', false}, {U'_', false}, {U'1', false},
                        {U'\u00C9', true}, {U'\u00E9', false}, {U'\u0394', true}, {U'\u03B4', false},
                        {U'\u0416', true}, {U'\u01C5', false}, {U'\u4E2D', false}, {U'\U0001D400', true}};
  for (const auto& c : cases) EXPECT_EQ(is_uppercase(c.code_point), c.upper) << static_cast<std::uint32_t>(c.code_point);
  char32_t first;
  ASSERT_TRUE(first_code_point("\xC3\x89tat", first));
  EXPECT_EQ(first, U'\u00C9');
  EXPECT_FALSE(first_code_point("", first));
}

}  // namespace
}  // namespace ravlet
