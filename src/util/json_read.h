#pragma once
// The one way JSON text becomes a value: requests, transcripts, agent settings, manifests and the
// metrics files are all read here. A tree nested hundreds of thousands of levels deep takes as
// many stack frames to copy or print as it has levels, so every text is first checked against
// one nesting limit; the parser never sees a text that fails it.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "util/error.h"

namespace ravlet {

inline constexpr std::size_t kMaxJsonNesting = 128;

// A text whose arrays and objects stay below `kMaxJsonNesting` levels: the only kind of text the
// parser takes. Only brackets outside strings are counted; nothing else is validated.
class JsonText {
 public:
  // Fails with "JSON nested 128 or more levels deep".
  static Expected<JsonText> check(std::string_view text);
  std::string_view text() const { return text_; }

 private:
  explicit JsonText(std::string_view text) : text_(text) {}
  std::string_view text_;
};

// One value, with only white space around it. Fails with the parser's words, such as "parse
// error at line 1, column 2: ...".
//
// The generic value: object members sorted by key; a repeated key keeps its last value.
Expected<nlohmann::json> parse_json(JsonText text);
// The generic value, but every number kept as it was written, for files we edit for a user: a
// number has many spellings, and a double holds only about 17 digits of one. A number that
// `JsonWriter` prints as it was written stays a number; any other is a binary value of subtype
// `kNumberTextSubtype` holding its text, which `JsonWriter` writes back byte for byte.
Expected<nlohmann::json> parse_json_keeping_number_text(JsonText text);
inline constexpr std::uint64_t kNumberTextSubtype = 0x4e;
bool is_number_text(const nlohmann::json& value);
// Object members in document order, repeated keys kept, for readers that must refuse a repeated
// field (util/json_record.h).
Expected<nlohmann::ordered_json> parse_json_in_order(JsonText text);

// Empties every array and object of `value`, innermost first, so that freeing what is left
// takes no memory: the library's own destructor first moves every element of an array onto a
// stack of its own, as much memory again as a file of millions of numbers holds.
void release_json(nlohmann::json& value);

// Both steps at once, for readers that treat a text nested too deep as one that is not JSON.
Expected<nlohmann::json> read_json(std::string_view text);
Expected<nlohmann::ordered_json> read_json_in_order(std::string_view text);

}  // namespace ravlet
