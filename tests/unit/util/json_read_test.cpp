#include "util/json_read.h"

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "util/json_write.h"

namespace ravlet {
namespace {

std::string nested_copies(std::string_view piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

// Brackets count only outside strings; closing brackets give levels back.
TEST(JsonReadTest, RefusesTextNested128LevelsDeepBeforeParsing) {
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
  for (const auto& test : cases) EXPECT_EQ(!JsonText::check(test.text), test.too_deep) << test.name;
  const std::string deep = nested_copies("[", 400000) + nested_copies("]", 400000);
  const Error refusals[] = {JsonText::check(deep).error(), read_json(deep).error(), read_json_in_order(deep).error()};
  for (const Error& error : refusals) EXPECT_EQ(error.chain(), "JSON nested 128 or more levels deep");
}

TEST(JsonReadTest, ParserFailuresComeInItsOwnWordsWithoutItsExceptionId) {
  EXPECT_EQ(read_json("{").error().chain(),
            "parse error at line 1, column 2: syntax error while parsing object key - unexpected end of input; "
            "expected string literal");
  EXPECT_EQ(read_json_in_order("[1] x").error().chain(),
            "parse error at line 1, column 5: syntax error while parsing value - invalid literal; last read: '1] x'; "
            "expected end of input");
  EXPECT_FALSE(read_json(""));
  EXPECT_FALSE(read_json("\"\xff\""));
  EXPECT_EQ(*read_json(" \r\n\t7 \n"), nlohmann::json(7));
}

// The library's parser stops at a NUL byte as at the end of the text, and would take a value
// followed by one, and by anything after it, as the whole text.
TEST(JsonReadTest, ANulByteAfterTheValueIsNoEndOfText) {
  using namespace std::string_literals;
  EXPECT_EQ(read_json("{\"a\":1}\0{\"keep-me\":2}"s).error().chain(),
            "parse error at line 1, column 8: syntax error while parsing value - NUL byte after the value; "
            "expected end of input");
  EXPECT_EQ(read_json_in_order("[1,\n 2]\n\0"s).error().chain(),
            "parse error at line 3, column 1: syntax error while parsing value - NUL byte after the value; "
            "expected end of input");
  EXPECT_FALSE(parse_json_keeping_number_text(*JsonText::check("7\0"s)));
  EXPECT_FALSE(read_json("[\"a\0b\"]"s));
}

// The generic value keeps the last of a repeated key, as the library's own parser does; the
// in-order value keeps every member where it stood, so record readers can refuse a repeat.
TEST(JsonReadTest, RepeatedKeysAreKeptOnlyInDocumentOrder) {
  const std::string text = R"({"b":1,"a":[{"k":1,"k":2}],"b":{"x":null}})";
  EXPECT_EQ(read_json(text)->dump(), nlohmann::json::parse(text).dump());
  EXPECT_EQ(read_json(text)->dump(), R"({"a":[{"k":2}],"b":{"x":null}})");

  const nlohmann::ordered_json in_order = *read_json_in_order(text);
  const auto& members = in_order.get_ref<const nlohmann::ordered_json::object_t&>();
  std::string keys;
  for (const auto& [key, value] : members) keys += key;
  EXPECT_EQ(keys, "bab");
  EXPECT_EQ(members.begin()[1].second[0].size(), 2u);
}

// Numbers keep the kind the record readers tell apart.
TEST(JsonReadTest, NumbersKeepTheirKind) {
  const nlohmann::json value = *read_json(R"([0, -0, -1, 18446744073709551615, 18446744073709551616, 1.0, 1e3])");
  EXPECT_TRUE(value[0].is_number_unsigned());
  EXPECT_TRUE(value[1].is_number_integer() && !value[1].is_number_unsigned());
  EXPECT_TRUE(value[2].is_number_integer() && !value[2].is_number_unsigned());
  EXPECT_TRUE(value[3].is_number_unsigned());
  for (int index : {4, 5, 6}) EXPECT_TRUE(value[index].is_number_float()) << index;
}

// Each number keeps its text, however it was spelled: the texts are matched to the parser's
// numbers by order, so digits, minus signs and quotes inside strings must not shift them.
TEST(JsonReadTest, NumbersKeptAsWrittenComeBackByteForByte) {
  const std::string text =
      R"({"z":[123456789012345678901234567890,-9223372036854775809,3.14159265358979323846],)"
      R"("s":"-1 \" 2e5 \\","a":{"k":-0,"k":1E+2},"n":[0.10,7,null,true,-1e-7]})";
  const nlohmann::json value = *parse_json_keeping_number_text(*JsonText::check(text));
  // Only a spelling the writer would change needs its text: the others stay plain numbers, which
  // cost no memory of their own.
  EXPECT_TRUE(is_number_text(value["n"][0]));
  EXPECT_TRUE(value["n"][1].is_number_unsigned());
  EXPECT_FALSE(is_number_text(value["s"]));
  std::string written;
  JsonWriter(written).value(value);
  EXPECT_EQ(written,
            R"({"a":{"k":1E+2},"n":[0.10,7,null,true,-1e-7],"s":"-1 \" 2e5 \\",)"
            R"("z":[123456789012345678901234567890,-9223372036854775809,3.14159265358979323846]})");
}

// Whether a number stays a number or keeps its text, it comes back as it was spelled: the test
// that decides between the two must agree with the writer on every spelling.
TEST(JsonReadTest, EverySpellingOfANumberComesBackAsWritten) {
  const char* const spellings[] = {
      "0", "-0", "7", "-7", "18446744073709551615", "18446744073709551616", "-9223372036854775808",
      "-9223372036854775809", "1.5", "-2.25", "1.0", "-0.0", "0.10", "1e5", "1E+2", "1e-7", "2.5e-08",
      "1.7976931348623157e+308", "5e-324", "100000000000000000000.0", "0.30000000000000004", "3.141592653589793238",
  };
  for (const char* spelling : spellings) {
    const std::string text = fmt::format("[{},{{\"k\":{}}}]", spelling, spelling);
    Expected<nlohmann::json> value = parse_json_keeping_number_text(*JsonText::check(text));
    ASSERT_TRUE(value) << spelling;
    std::string written;
    JsonWriter(written).value(*value);
    EXPECT_EQ(written, text) << spelling;
  }
}

}  // namespace
}  // namespace ravlet
