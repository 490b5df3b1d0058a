/*
 * JsonWriter appends JSON tokens straight onto a caller-owned string. Every value method first
 * calls separate(), which either consumes a pending key or writes the comma and pretty indent that
 * the `empty_` stack calls for; open and close push and pop that stack. Strings go through a
 * table-driven escaper, unless invalid UTF-8 must be replaced or refused, when the library's
 * printer writes them and the first error is kept for status(). Callers must pair each begin with
 * its end and follow each key with exactly one value.
 */
#include "util/json_write.h"

#include <array>
#include <cassert>
#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "util/json_read.h"
#include "util/utf8_text.h"

namespace ravlet {
namespace {

// Per byte: 0 to copy it, else the letter of its short escape, or 'u' for \u00XX.
constexpr std::array<char, 256> kEscapes = [] {
  std::array<char, 256> table{};
  for (int byte = 0; byte < 0x20; ++byte) table[byte] = 'u';
  table['\b'] = 'b';
  table['\f'] = 'f';
  table['\n'] = 'n';
  table['\r'] = 'r';
  table['\t'] = 't';
  table['"'] = '"';
  table['\\'] = '\\';
  return table;
}();

// `run` marks where the pending unescaped bytes start, so each stretch between escapes is copied
// with one append: for a"b the writer appends "a", then \", then the run "b" at the end.
void append_escaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  const char* run = text.data();
  const char* const end = run + text.size();
  for (const char* at = run; at != end; ++at) {
    const auto byte = static_cast<unsigned char>(*at);
    const char escape = kEscapes[byte];
    if (escape == 0) continue;
    out.append(run, static_cast<std::size_t>(at - run));
    run = at + 1;
    out += '\\';
    out += escape;
    if (escape == 'u') {
      out += "00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    }
  }
  out.append(run, static_cast<std::size_t>(end - run));
  out += '"';
}

template <typename Number>
void append_number(std::string& out, Number value) {
  // 24 chars hold any 64-bit integer (20 digits for the largest unsigned, 19 plus a sign for the
  // smallest signed), so the result is used without checking for an error.
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

}  // namespace

// `out` is held by reference and must outlive the writer.
JsonWriter::JsonWriter(std::string& out, JsonLayout layout, BadUtf8 bad_utf8, std::size_t depth)
    : out_(out), layout_(layout), bad_utf8_(bad_utf8), base_depth_(depth) {}

// Right after a key the value follows its colon directly. At top level the stack is empty and
// nothing is written. Otherwise a comma precedes every item but the first, and the pretty layout
// puts the item on a new line indented two spaces per level: inside one object with depth 1, that
// is 2*(1+1) = 4 spaces.
void JsonWriter::separate() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (empty_.empty()) return;
  if (empty_.back() == 0) out_ += ',';
  empty_.back() = 0;
  if (layout_ == JsonLayout::pretty) {
    out_ += '\n';
    out_.append(2 * (base_depth_ + empty_.size()), ' ');
  }
}

void JsonWriter::open(char bracket) {
  separate();
  out_ += bracket;
  empty_.push_back(1);
}

void JsonWriter::close(char bracket) {
  // The top entry still being 1 means nothing was written in the container, so the pretty layout
  // gives "{}" and not a line break. This call must follow a matching open.
  const bool was_empty = empty_.back() != 0;
  empty_.pop_back();
  if (layout_ == JsonLayout::pretty && !was_empty) {
    out_ += '\n';
    out_.append(2 * (base_depth_ + empty_.size()), ' ');
  }
  out_ += bracket;
}

void JsonWriter::begin_object() { open('{'); }
void JsonWriter::end_object() { close('}'); }
void JsonWriter::begin_array() { open('['); }
void JsonWriter::end_array() { close(']'); }

JsonWriter& JsonWriter::key(std::string_view name) {
  separate();
  escaped(name);
  // The name passes through escaped(), so the bad-UTF-8 rule applies to keys as well as values.
  out_ += layout_ == JsonLayout::pretty ? ": " : ":";
  after_key_ = true;
  return *this;
}

void JsonWriter::escaped(std::string_view value) {
  // Copy mode skips validation altogether.
  if (bad_utf8_ == BadUtf8::copy || is_valid_utf8(value)) {
    append_escaped(out_, value);
    return;
  }
  // Rare, so the library's own printer handles it: its replacement and its error text are what
  // these outputs have always had.
  const auto handler = bad_utf8_ == BadUtf8::replace ? nlohmann::json::error_handler_t::replace
                                                     : nlohmann::json::error_handler_t::strict;
  try {
    // The strict handler throws on an invalid byte, and the replace handler writes U+FFFD. A throw
    // happens before anything is appended, so the value is simply missing. Only the first failure
    // is kept, and writing goes on.
    out_ += nlohmann::json(std::string(value)).dump(-1, ' ', false, handler);
  } catch (const nlohmann::json::exception& refused) {
    if (!failure_) failure_ = Error(refused.what());
  }
}

void JsonWriter::text(std::string_view value) {
  separate();
  escaped(value);
}

void JsonWriter::unsigned_number(std::uint64_t value) {
  separate();
  append_number(out_, value);
}

void JsonWriter::signed_number(std::int64_t value) {
  separate();
  append_number(out_, value);
}

void JsonWriter::float_number(float value) {
  separate();
  if (!std::isfinite(value)) {
    out_ += "null";
    return;
  }
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  // The exponent comes as "e+20" or "e-07"; the shortest number needs neither the plus nor the zero.
  const std::size_t exponent = text.find('e');
  if (exponent == std::string_view::npos) {
    out_.append(text);
    return;
  }
  // For "1e-07": the writer appends "1e", copies the '-', skips the leading zero (the loop always
  // keeps the last digit), then appends "7", giving "1e-7"; "1e+20" gives "1e20".
  out_.append(text.substr(0, exponent + 1));
  std::size_t digits = exponent + 1;
  if (text[digits] == '-') out_ += text[digits++];
  if (text[digits] == '+') ++digits;
  while (digits + 1 < text.size() && text[digits] == '0') ++digits;
  out_.append(text.substr(digits));
}

void JsonWriter::boolean(bool value) {
  separate();
  out_ += value ? "true" : "false";
}

void JsonWriter::null() {
  separate();
  out_ += "null";
}

template <typename Json>
void JsonWriter::generic(const Json& value) {
  // Nested values go through the same begin/key/end calls as hand-written records, so separators
  // and indent match. Member order is the container's own: sorted keys for nlohmann::json,
  // insertion order for ordered_json.
  switch (value.type()) {
    case nlohmann::json::value_t::object:
      begin_object();
      for (auto member = value.begin(); member != value.end(); ++member) {
        key(member.key());
        generic(member.value());
      }
      end_object();
      return;
    case nlohmann::json::value_t::array:
      begin_array();
      for (const Json& item : value) generic(item);
      end_array();
      return;
    // get_ref reads the stored string in place.
    case nlohmann::json::value_t::string: text(value.template get_ref<const std::string&>()); return;
    case nlohmann::json::value_t::number_unsigned: unsigned_number(value.template get<std::uint64_t>()); return;
    case nlohmann::json::value_t::number_integer: signed_number(value.template get<std::int64_t>()); return;
    case nlohmann::json::value_t::boolean: boolean(value.template get<bool>()); return;
    case nlohmann::json::value_t::null: null(); return;
    case nlohmann::json::value_t::number_float:
      // As the library prints a fraction.
      separate();
      // A double goes through the library's dump, not float_number, so it keeps the library's
      // formatting.
      out_ += nlohmann::json(value.template get<double>()).dump();
      return;
    case nlohmann::json::value_t::binary: {
      // Only a number kept as it was written (util/json_read.h) is binary.
      const auto& bytes = value.get_binary();
      assert(bytes.has_subtype() && bytes.subtype() == kNumberTextSubtype);
      separate();
      // The kept number text is appended raw, without escaping or quotes.
      out_.append(bytes.begin(), bytes.end());
      return;
    }
    default:
      // Discarded values: neither reading nor any record makes one.
      assert(false);
      null();
  }
}

void JsonWriter::value(const nlohmann::json& value) { generic(value); }
void JsonWriter::value(const nlohmann::ordered_json& value) { generic(value); }

// An empty Status means no text was refused.
Status JsonWriter::status() const {
  if (failure_) return *failure_;
  return {};
}

}  // namespace ravlet
