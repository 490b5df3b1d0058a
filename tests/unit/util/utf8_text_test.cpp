/*
 * Tests the UTF-8 helpers: whole-buffer and streaming validation, decoding one character, lossy
 * decoding, UTF-16 conversion in both byte orders, escaping control characters, quoting a value on
 * one line and trimming Unicode white space. Failures print inputs with PrintToString so raw bytes
 * stay readable.
 */
#include <gtest/gtest.h>

#include "util/utf8_text.h"

namespace ravlet {
namespace {

TEST(Utf8TextTest, Validity) {
  // The invalid cases cover a lone high byte, a truncated sequence, an overlong encoding, an
  // encoded surrogate, a code point above U+10FFFF and a sequence cut off at the end.
  struct Case {
    std::string_view bytes;
    bool valid;
  } cases[] = {
      {"", true},           {"plain", true},       {"caf\xc3\xa9", true},      {"\xf0\x9f\x98\x80", true},
      {"\xff", false},      {"\xc3", false},       {"\xc0\xaf", false},        {"\xed\xa0\x80", false},
      {"\xf4\x90\x80\x80", false}, {"a\xe2\x82", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
    // Fed in two pieces split anywhere, even inside a character, the verdict is the same.
    for (std::size_t split = 0; split <= c.bytes.size(); ++split) {
      Utf8StreamValidator validator;
      // feed fails once the bytes can no longer be valid, and complete is false while a character
      // is still open. Both are needed to reach the whole-buffer verdict.
      bool fed = validator.feed(c.bytes.substr(0, split)) && validator.feed(c.bytes.substr(split));
      EXPECT_EQ(fed && validator.complete(), c.valid) << ::testing::PrintToString(c.bytes) << " split at " << split;
    }
  }
}

TEST(Utf8TextTest, StreamValidatorSeesPastLongAsciiRuns) {
  std::string text(40, 'a');
  Utf8StreamValidator validator;
  // feed accepts the lead byte after the ASCII run, but complete stays false until the
  // continuation byte arrives in the next feed.
  EXPECT_TRUE(validator.feed(text + "\xc3"));
  EXPECT_FALSE(validator.complete());
  EXPECT_TRUE(validator.feed("\xa9" + text));
  EXPECT_TRUE(validator.complete());
  // A byte that can never appear in UTF-8 fails feed at once, even after a long ASCII run.
  EXPECT_FALSE(validator.feed(text + "\xff"));
}

TEST(Utf8TextTest, DecodesOneCharacterAtAPosition) {
  struct Case {
    std::string_view bytes;
    std::size_t pos;
    char32_t code_point;
    std::size_t length;
  } cases[] = {
      {"a", 0, U'a', 1},
      {"x\xc3\xa9", 1, U'\u00e9', 2},
      {"\xe2\x82\xac", 0, U'\u20ac', 3},
      {"\xf0\x9f\x98\x80", 0, U'\U0001F600', 4},
      {"\xe2\x82", 0, 0, 0},  // cut short
      {"\xc3\xa9", 1, 0, 0},  // a continuation byte does not start a character
      {"\xed\xa0\x80", 0, 0, 0},
  };
  // A length of zero marks failure, and in that case the code point is not checked.
  for (const Case& c : cases) {
    Utf8Character character = decode_utf8_character(c.bytes, c.pos);
    EXPECT_EQ(character.length, c.length) << ::testing::PrintToString(c.bytes);
    if (c.length != 0) {
      EXPECT_EQ(character.code_point, c.code_point) << ::testing::PrintToString(c.bytes);
    }
  }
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
  // The overlong pair becomes two replacements, while the truncated prefix becomes one.
  for (const Case& c : cases) EXPECT_EQ(decode_utf8_lossy(c.bytes), c.decoded) << ::testing::PrintToString(c.bytes);
}

TEST(Utf8TextTest, Utf16BecomesUtf8) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view little_endian, decoded;
  } cases[] = {
      {"a\0\xe9\0"sv, "a\xc3\xa9"},
      {"\xac\x20"sv, "\xe2\x82\xac"},
      // A pair of surrogates is one character beyond the first plane; either one alone is broken.
      {"\x3d\xd8\x00\xde"sv, "\xf0\x9f\x98\x80"},
      {"\x3d\xd8x\0"sv, "\xef\xbf\xbdx"},
      {"\x00\xdex\0"sv, "\xef\xbf\xbdx"},
      {"\x3d\xd8"sv, "\xef\xbf\xbd"},
      {"x\0y"sv, "x\xef\xbf\xbd"},
      {""sv, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf16_to_utf8_lossy(c.little_endian, ByteOrder::little_endian), c.decoded)
        << ::testing::PrintToString(c.little_endian);
    // Swapping each byte pair turns the input into big-endian, so both byte orders must decode
    // alike. An odd last byte stays in place and becomes a replacement.
    std::string swapped(c.little_endian);
    for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    EXPECT_EQ(utf16_to_utf8_lossy(swapped, ByteOrder::big_endian), c.decoded) << ::testing::PrintToString(swapped);
  }
}

TEST(Utf8TextTest, ControlCharactersAreEscaped) {
  struct Case {
    std::string_view text, all, keeping_layout;
  } cases[] = {
      {"plain caf\xc3\xa9\\x", "plain caf\xc3\xa9\\x", "plain caf\xc3\xa9\\x"},
      {"a\nb\tc\rd", "a\\nb\\tc\\rd", "a\nb\tc\\rd"},
      {std::string_view("\0\x1b\x7f", 3), "\\u{0}\\u{1b}\\u{7f}", "\\u{0}\\u{1b}\\u{7f}"},
      // C1 as UTF-8 and as a stray byte; other invalid bytes pass as they are.
      {"\xc2\x85\xc2\x9f\xc2\xa0", "\\u{85}\\u{9f}\xc2\xa0", "\\u{85}\\u{9f}\xc2\xa0"},
      {"\x9b\xff", "\\x{9b}\xff", "\\x{9b}\xff"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escape_control_characters(c.text), c.all) << ::testing::PrintToString(c.text);
    EXPECT_EQ(escape_control_characters(c.text, ControlEscapes::keep_line_layout), c.keeping_layout)
        << ::testing::PrintToString(c.text);
  }
}

TEST(Utf8TextTest, QuotedLiteralKeepsEveryValueOnOneLine) {
  struct Case {
    std::string_view text;
    std::string_view quoted;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain caf\xc3\xa9", "\"plain caf\xc3\xa9\""},
      {"say \"hi\" \\ now", R"("say \"hi\" \\ now")"},
      {"a\nb\rc\td", R"("a\nb\rc\td")"},
      {std::string_view("nul\0end", 7), R"("nul\0end")"},
      {"\x1b[2J\x7f", R"("\u{1b}[2J\u{7f}")"},
  };
  for (const Case& c : cases) EXPECT_EQ(quote_text_literal(c.text), c.quoted) << ::testing::PrintToString(c.text);
}

TEST(Utf8TextTest, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_white_space(" \t\r\n x y \xc2\xa0\xe3\x80\x80"), "x y");
  EXPECT_EQ(trim_white_space_start("\xc2\x85 x "), "x ");
  EXPECT_EQ(trim_white_space_end(" x \n"), " x");
  // U+00E9 is not white space, and half a sequence is never trimmed.
  EXPECT_EQ(trim_white_space("\xc3\xa9 "), "\xc3\xa9");
  // A lone 0xA0 byte is not U+00A0, so it stays.
  EXPECT_EQ(trim_white_space("x\xa0"), "x\xa0");
  EXPECT_EQ(trim_white_space("   "), "");
}

}  // namespace
}  // namespace ravlet
