/*
 * Checks the Unicode case helpers: is_uppercase across several scripts, to_lowercase on single
 * code points, lowercase_text on UTF-8 that may hold invalid bytes, and lowercase_ascii, which
 * changes only A to Z.
 */
#include <cstdint>
#include <utility>

#include <gtest/gtest.h>

#include "util/unicode_case.h"

namespace ravlet {
namespace {

TEST(UnicodeCaseTest, UppercaseCoversOtherAlphabets) {
  struct Case {
    char32_t code_point;
    bool upper;
  };
  // U+00D7, though it sits among the Latin-1 capitals, is not uppercase. Titlecase U+01C5 is not
  // uppercase either, and neither is U+10FFFF.
  const Case cases[] = {{U'A', true},       {U'Z', true},       {U'a', false},      {U'_', false},
                        {U'1', false},      {U'@', false},      {U'[', false},      {U'\u00C9', true},
                        {U'\u00E9', false}, {U'\u00D7', false}, {U'\u0394', true},  {U'\u03B4', false},
                        {U'\u0416', true},  {U'\u01C5', false}, {U'\u4E2D', false}, {U'\U0001D400', true},
                        {U'\U0010FFFF', false}};
  for (const auto& c : cases) {
    EXPECT_EQ(is_uppercase(c.code_point), c.upper) << static_cast<std::uint32_t>(c.code_point);
  }
}

// The table must agree with the C library's UTF-8 locale, which the matching used before.
TEST(UnicodeCaseTest, LowercaseFollowsTheSimpleMapping) {
  // Some mappings leave the input's block: U+0130 lowers to plain i, U+2126 to omega and U+1E9E to
  // sharp s. Characters without a lowercase form map to themselves.
  const std::pair<char32_t, char32_t> cases[] = {
      {U'A', U'a'},           {U'a', U'a'},           {U'@', U'@'},           {U'\u00C9', U'\u00E9'},
      {U'\u00D7', U'\u00D7'}, {U'\u0100', U'\u0101'}, {U'\u0101', U'\u0101'}, {U'\u0130', U'i'},
      {U'\u0178', U'\u00FF'}, {U'\u0394', U'\u03B4'}, {U'\u01C5', U'\u01C6'}, {U'\u2126', U'\u03C9'},
      {U'\u1E9E', U'\u00DF'}, {U'\uFF21', U'\uFF41'}, {U'\U00010400', U'\U00010428'},
      {U'\U0001E900', U'\U0001E922'}, {U'\U0010FFFF', U'\U0010FFFF'}};
  for (const auto& [upper, lower] : cases) {
    EXPECT_EQ(to_lowercase(upper), lower) << static_cast<std::uint32_t>(upper);
  }
}

TEST(UnicodeCaseTest, LowercaseTextKeepsInvalidBytes) {
  // Multi-byte letters are lowered too. The stray 0xFF and the cut-off 0xC3 are copied through
  // unchanged.
  EXPECT_EQ(lowercase_text("\xc3\x89t\xc3\xa9 \xce\x94 ABC"), "\xc3\xa9t\xc3\xa9 \xce\xb4 abc");
  EXPECT_EQ(lowercase_text("A\xff\xc3" "B"), "a\xff\xc3" "b");
}

// Words matched in ASCII alone keep every other letter as written: "É" and the Kelvin sign stay.
TEST(UnicodeCaseTest, LowercaseAsciiLowersOnlyAToZ) {
  EXPECT_EQ(lowercase_ascii("Core.ExcludesFile"), "core.excludesfile");
  EXPECT_EQ(lowercase_ascii("\xc3\x89T\xe2\x84\xaa A\xff"), "\xc3\x89t\xe2\x84\xaa a\xff");
}

}  // namespace
}  // namespace ravlet
