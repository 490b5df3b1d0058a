/*
 * Checks JsonWriter against the nlohmann library's own dump: generic and ordered values in compact
 * and pretty layouts, every ASCII byte under each BadUtf8 mode, and thousands of random byte
 * strings under the replace and refuse modes, where output or refusal text must match the
 * library's. A last test writes a record call by call at a starting depth inside text the caller
 * already wrote.
 */
#include "util/json_write.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace ravlet {
namespace {

// Writes one value and expects the writer's status to be good, so tests using it cover only input
// the writer accepts.
template <typename Json>
std::string written(const Json& value, JsonLayout layout, BadUtf8 bad_utf8 = BadUtf8::copy) {
  std::string out;
  JsonWriter writer(out, layout, bad_utf8);
  writer.value(value);
  EXPECT_TRUE(writer.status());
  return out;
}

// What the library prints, or the text of its refusal.
std::string library_print(const nlohmann::json& value, int indent, nlohmann::json::error_handler_t handler) {
  try {
    return value.dump(indent, ' ', false, handler);
  } catch (const nlohmann::json::exception& refused) {
    return refused.what();
  }
}

std::string writer_print(const nlohmann::json& value, JsonLayout layout, BadUtf8 bad_utf8) {
  std::string out;
  JsonWriter writer(out, layout, bad_utf8);
  writer.value(value);
  // On failure the error message is returned in place of the output, so a refusal compares with
  // library_print's exception text.
  if (Status status = writer.status(); !status) return status.error().message();
  return out;
}

// Generic values print exactly as the library prints them, in both layouts and both member orders.
TEST(JsonWriteTest, GenericValuesPrintAsTheLibraryPrintsThem) {
  const std::string text = R"({"z":[],"a":{},"m":[1,-2,18446744073709551615,-9223372036854775808,true,false,null],
    "f":[1.0,0.1,-0.0,1e300,1e-7,2.5,123456789012345680000.0,3.14159],
    "s":"quote \" backslash \\ slash / tab \t line \n del \u007f ü \u2028","n":{"deep":[[{"x":[{}]}]]}})";
  const nlohmann::json sorted = nlohmann::json::parse(text);
  const nlohmann::ordered_json in_order = nlohmann::ordered_json::parse(text);
  for (JsonLayout layout : {JsonLayout::compact, JsonLayout::pretty}) {
    // Pretty layout corresponds to an indent of two spaces and compact to -1, the library's
    // no-whitespace form.
    const int indent = layout == JsonLayout::pretty ? 2 : -1;
    EXPECT_EQ(written(sorted, layout), sorted.dump(indent));
    EXPECT_EQ(written(in_order, layout), in_order.dump(indent));
  }
  EXPECT_EQ(written(nlohmann::json::object(), JsonLayout::pretty), "{}");
  EXPECT_EQ(written(nlohmann::json("x"), JsonLayout::pretty), "\"x\"");
}

TEST(JsonWriteTest, EveryControlCharacterIsEscapedAsTheLibraryEscapesIt) {
  std::string all;
  // All bytes below 0x80 are valid UTF-8, so each BadUtf8 mode must give the same escaped output.
  for (int byte = 0; byte < 0x80; ++byte) all += static_cast<char>(byte);
  const nlohmann::json value = nlohmann::json::array({all, nlohmann::json::object({{all, all}})});
  for (BadUtf8 mode : {BadUtf8::copy, BadUtf8::refuse, BadUtf8::replace}) {
    EXPECT_EQ(written(value, JsonLayout::compact, mode), value.dump());
  }
}

// Text that is not UTF-8: copied as it is, refused in the library's words, or replaced as the
// library replaces it. Random bytes reach sequences cut short, overlong forms and surrogates.
TEST(JsonWriteTest, TextThatIsNotUtf8FollowsTheChosenRule) {
  std::string copied;
  JsonWriter copy(copied);
  copy.text("a\xff\xe2\x82");
  EXPECT_EQ(copied, "\"a\xff\xe2\x82\"");

  // A fixed seed makes the 3000 strings, each 0 to 12 bytes long, the same on every run.
  std::mt19937 random(31);
  std::uniform_int_distribution<int> length(0, 12);
  const std::vector<unsigned char> alphabet = {'a', '"', 0x01, 0x7f, 0x80, 0xbf, 0xc0, 0xc2, 0xdf, 0xe0,
                                               0xed, 0xa0, 0xef, 0xf0, 0x90, 0xf4, 0x8f, 0xf5, 0xff, 0x9f};
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  for (int round = 0; round < 3000; ++round) {
    std::string bytes;
    for (int i = length(random); i > 0; --i) bytes += static_cast<char>(alphabet[pick(random)]);
    // The bytes appear both in a key and in a string value, so both paths through the writer meet
    // them.
    const nlohmann::json value = nlohmann::json::object({{"k" + bytes, nlohmann::json::array({bytes, 1})}});
    EXPECT_EQ(writer_print(value, JsonLayout::pretty, BadUtf8::replace),
              library_print(value, 2, nlohmann::json::error_handler_t::replace));
    EXPECT_EQ(writer_print(value, JsonLayout::compact, BadUtf8::refuse),
              library_print(value, -1, nlohmann::json::error_handler_t::strict));
  }
}

TEST(JsonWriteTest, RecordsWrittenMemberByMemberStandAtTheirDepth) {
  std::string out = "[\n    ";
  // The last argument starts the writer at depth 2, so members sit at six spaces and the closing
  // brace at four, fitting the "[\n    " and "\n  ]" written around it by hand.
  JsonWriter writer(out, JsonLayout::pretty, BadUtf8::copy, 2);
  writer.begin_object();
  writer.key("n");
  writer.unsigned_number(std::numeric_limits<std::uint64_t>::max());
  writer.key("i");
  writer.signed_number(-3);
  writer.key("list");
  writer.begin_array();
  writer.boolean(true);
  writer.null();
  writer.begin_object();
  writer.end_object();
  writer.end_array();
  writer.end_object();
  out += "\n  ]";
  EXPECT_EQ(out,
            "[\n    {\n      \"n\": 18446744073709551615,\n      \"i\": -3,\n      \"list\": [\n        true,\n"
            "        null,\n        {}\n      ]\n    }\n  ]");
}

}  // namespace
}  // namespace ravlet
