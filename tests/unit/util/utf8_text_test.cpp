#include <gtest/gtest.h>

#include "util/utf8_text.h"

namespace ravlet {
namespace {

TEST(Utf8TextTest, Validity) {
  struct Case {
    std::string_view bytes;
    bool valid;
  } cases[] = {
      {"", true},           {"plain", true},       {"caf\xc3\xa9", true},      {"\xf0\x9f\x98\x80", true},
      {"\xff", false},      {"\xc3", false},       {"\xc0\xaf", false},        {"\xed\xa0\x80", false},
      {"\xf4\x90\x80\x80", false}, {"a\xe2\x82", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
}

TEST(Utf8TextTest, LossyDecodingReplacesEachBrokenSequenceOnce) {
  struct Case {
    std::string_view bytes, decoded;
  } cases[] = {
      {"ok", "ok"},
      {"a\xff" "b", "a\xef\xbf\xbd" "b"},
      // A truncated three-byte sequence is one replacement, not two.
      {"a\xe2\x82" "b", "a\xef\xbf\xbd" "b"},
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"caf\xc3\xa9\xff", "caf\xc3\xa9\xef\xbf\xbd"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_utf8_lossy(c.bytes), c.decoded) << ::testing::PrintToString(c.bytes);
}

TEST(Utf8TextTest, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_white_space(" \t\r\n x y \xc2\xa0\xe3\x80\x80"), "x y");
  EXPECT_EQ(trim_white_space_start("\xc2\x85 x "), "x ");
  EXPECT_EQ(trim_white_space_end(" x \n"), " x");
  // U+00E9 is not white space, and half a sequence is never trimmed.
  EXPECT_EQ(trim_white_space("\xc3\xa9 "), "\xc3\xa9");
  EXPECT_EQ(trim_white_space("x\xa0"), "x\xa0");
  EXPECT_EQ(trim_white_space("   "), "");
}

}  // namespace
}  // namespace ravlet

namespace ravlet {
namespace {

TEST(Utf8TextTest, EscapesControlCharactersForTheTerminal) {
  EXPECT_EQ(escape_control_characters("a\x1b[31mb\tc\x7f"), "a\\x1b[31mb\\x09c\\x7f");
  EXPECT_EQ(escape_control_characters("\xC2\x9B" "2J \xC3\xA9"), "\\x9b2J \xC3\xA9");
  EXPECT_EQ(escape_control_characters("x\xffy"), "x\\xffy");
}

}  // namespace
}  // namespace ravlet
