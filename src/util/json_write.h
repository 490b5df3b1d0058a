#pragma once
// The one way JSON text is written: records member by member and generic values alike, straight
// into a byte buffer, without building a document first. Strings are escaped as the JSON
// library's printer escapes them (quote, backslash and control characters; everything else,
// non-ASCII included, as it is), and the pretty layout is the library's: two spaces a level, one
// member or element a line, "{}" and "[]" when empty.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "util/error.h"

namespace ravlet {

enum class JsonLayout : std::uint8_t { compact, pretty };

// What becomes of a text that is not valid UTF-8: copied as it is (the caller answers for it),
// refused (the writer fails), or written with U+FFFD in place of each bad sequence.
enum class BadUtf8 : std::uint8_t { copy, refuse, replace };

class JsonWriter {
 public:
  // `depth` places the value as if it stood that many levels down a larger pretty document.
  explicit JsonWriter(std::string& out, JsonLayout layout = JsonLayout::compact, BadUtf8 bad_utf8 = BadUtf8::copy,
                      std::size_t depth = 0);

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // Returns the writer, so that a member takes one line: writer.key("line").unsigned_number(7).
  JsonWriter& key(std::string_view name);

  void text(std::string_view value);
  void unsigned_number(std::uint64_t value);
  void signed_number(std::int64_t value);
  // The shortest number that reads back as the same float; null when not finite.
  void float_number(float value);
  void boolean(bool value);
  void null();
  // A generic value: members in the value's own order, numbers as the library prints them, or
  // as they were written when read with `parse_json_keeping_number_text`.
  void value(const nlohmann::json& value);
  void value(const nlohmann::ordered_json& value);

  // Under `BadUtf8::refuse`, the first text that was not UTF-8, in the library's words ("invalid
  // UTF-8 byte at index 5: 0xFE" after its exception id); the text written is then incomplete.
  Status status() const;

 private:
  void separate();
  void open(char bracket);
  void close(char bracket);
  void escaped(std::string_view value);
  template <typename Json>
  void generic(const Json& value);

  std::string& out_;
  JsonLayout layout_;
  BadUtf8 bad_utf8_;
  std::size_t base_depth_;
  std::vector<char> empty_;  // per open container: nothing written in it yet
  bool after_key_ = false;
  std::optional<Error> failure_;
};

}  // namespace ravlet
