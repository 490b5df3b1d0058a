#pragma once
// Records read and written from one table of their fields, as the configuration is for TOML: the
// table gives each field's key, its place in the written record and how its value is read and
// written, so a record's reader and writer cannot drift apart.
//
// Reading follows one rule for every record: members in any order; a key that names no field is
// skipped with its value, however often it occurs; a field given twice, or with a value of the
// wrong JSON type, fails the record; a required field must be there, an optional one may be
// missing or null (and is written only when it holds a value). Inside a map a repeated key takes
// the later value. The text is read with `parse_json_in_order` (util/json_read.h), which keeps
// repeated keys so that they can be refused.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "util/error.h"
#include "util/json_write.h"
#include "util/member_pointer.h"

namespace ravlet::json_record {

using Node = nlohmann::ordered_json;

// What the readers need of a node, defined beside the JSON library so this header stays light.
bool is_object(const Node& node);
bool is_null(const Node& node);
std::size_t member_count(const Node& object);
std::string_view member_key(const Node& object, std::size_t index);
const Node& member_value(const Node& object, std::size_t index);
// Elements of an array; nothing when the node is not one.
std::optional<std::size_t> element_count(const Node& node);
const Node& element(const Node& array, std::size_t index);

Error wrong_type();
Error repeated_field(std::string_view key);
Error missing_field(std::string_view key);

// How a value of one type is written and read: static void write(JsonWriter&, const T&) and
// static Status read(const Node&, T&).
template <typename T>
struct Codec;

template <>
struct Codec<std::uint64_t> {
  static void write(JsonWriter& writer, std::uint64_t value) { writer.unsigned_number(value); }
  // A JSON integer from 0 to 2^64 - 1 without fraction or exponent.
  static Status read(const Node& node, std::uint64_t& out);
};

template <>
struct Codec<std::string> {
  static void write(JsonWriter& writer, const std::string& value) { writer.text(value); }
  static Status read(const Node& node, std::string& out);
};

template <>
struct Codec<bool> {
  static void write(JsonWriter& writer, bool value) { writer.boolean(value); }
  static Status read(const Node& node, bool& out);
};

template <>
struct Codec<float> {
  static void write(JsonWriter& writer, float value) { writer.float_number(value); }
  // Any JSON number, rounded to the nearest float; past the float range it is infinite.
  static Status read(const Node& node, float& out);
};

template <typename T>
struct Codec<std::vector<T>> {
  static void write(JsonWriter& writer, const std::vector<T>& values) {
    writer.begin_array();
    for (const T& value : values) Codec<T>::write(writer, value);
    writer.end_array();
  }
  static Status read(const Node& node, std::vector<T>& out) {
    std::optional<std::size_t> count = element_count(node);
    if (!count) return wrong_type();
    out.clear();
    out.reserve(*count);
    for (std::size_t index = 0; index < *count; ++index) {
      T value{};
      if (Status read = Codec<T>::read(element(node, index), value); !read) return read;
      out.push_back(std::move(value));
    }
    return {};
  }
};

// How a map key is written as a member name and read back: static text(const Key&) and
// static Expected<Key> parse(std::string_view).
template <typename Key>
struct MapKey;

template <>
struct MapKey<std::string> {
  static std::string_view text(const std::string& key) { return key; }
  static Expected<std::string> parse(std::string_view name) { return std::string(name); }
};

// An object of members in key order; when a key repeats, the later value replaces the earlier.
template <typename Key, typename Value>
struct Codec<std::map<Key, Value>> {
  static void write(JsonWriter& writer, const std::map<Key, Value>& map) {
    writer.begin_object();
    for (const auto& [key, value] : map) {
      writer.key(MapKey<Key>::text(key));
      Codec<Value>::write(writer, value);
    }
    writer.end_object();
  }
  static Status read(const Node& node, std::map<Key, Value>& out) {
    if (!is_object(node)) return wrong_type();
    out.clear();
    const std::size_t count = member_count(node);
    for (std::size_t index = 0; index < count; ++index) {
      Expected<Key> key = MapKey<Key>::parse(member_key(node, index));
      if (!key) return std::move(key).error();
      Value value{};
      if (Status read = Codec<Value>::read(member_value(node, index), value); !read) return read;
      out.insert_or_assign(std::move(*key), std::move(value));
    }
    return {};
  }
};

// One member of a record.
template <typename Record>
struct Field {
  std::string_view key;
  // Writes the key and the value; an optional field without a value writes nothing.
  void (*write)(JsonWriter& writer, std::string_view key, const Record& record);
  Status (*read)(const Node& value, Record& record);
  bool required = true;
};

template <typename Record>
using Fields = std::span<const Field<Record>>;

template <auto Member>
constexpr Field<RecordOf<Member>> field(std::string_view key) {
  using Record = RecordOf<Member>;
  using Value = ValueOf<Member>;
  return {key,
          [](JsonWriter& writer, std::string_view name, const Record& record) {
            writer.key(name);
            Codec<Value>::write(writer, record.*Member);
          },
          [](const Node& value, Record& record) { return Codec<Value>::read(value, record.*Member); }};
}

// `Member` is a std::optional: left out when empty; missing or null reads as empty.
template <auto Member>
constexpr Field<RecordOf<Member>> optional_field(std::string_view key) {
  using Record = RecordOf<Member>;
  using Value = typename ValueOf<Member>::value_type;
  return {key,
          [](JsonWriter& writer, std::string_view name, const Record& record) {
            if (!(record.*Member)) return;
            writer.key(name);
            Codec<Value>::write(writer, *(record.*Member));
          },
          [](const Node& node, Record& record) -> Status {
            (record.*Member).reset();
            if (is_null(node)) return {};
            Value value{};
            if (Status read = Codec<Value>::read(node, value); !read) return read;
            record.*Member = std::move(value);
            return {};
          },
          false};
}

template <typename Record>
void write_fields(JsonWriter& writer, Fields<Record> fields, const Record& record) {
  for (const Field<Record>& field : fields) field.write(writer, field.key, record);
}

template <typename Record>
void write_record(JsonWriter& writer, Fields<Record> fields, const Record& record) {
  writer.begin_object();
  write_fields(writer, fields, record);
  writer.end_object();
}

// Reads the fields of `fields` from the members of `object`; members that are no field of it are
// left to other readers of the same object.
template <typename Record>
Status read_fields(const Node& object, Fields<Record> fields, Record& record) {
  if (!is_object(object)) return wrong_type();
  assert(fields.size() <= 64);
  std::uint64_t seen = 0;
  const std::size_t count = member_count(object);
  for (std::size_t index = 0; index < count; ++index) {
    const std::string_view key = member_key(object, index);
    for (std::size_t at = 0; at < fields.size(); ++at) {
      if (fields[at].key != key) continue;
      const std::uint64_t bit = std::uint64_t{1} << at;
      if ((seen & bit) != 0) return repeated_field(key);
      seen |= bit;
      if (Status read = fields[at].read(member_value(object, index), record); !read) return read;
      break;
    }
  }
  for (std::size_t at = 0; at < fields.size(); ++at) {
    if (fields[at].required && (seen & (std::uint64_t{1} << at)) == 0) return missing_field(fields[at].key);
  }
  return {};
}

// A record that is a table of fields and nothing else.
template <typename Record, const auto& kFields>
struct RecordCodec {
  static void write(JsonWriter& writer, const Record& record) { write_record(writer, Fields<Record>(kFields), record); }
  static Status read(const Node& node, Record& record) { return read_fields(node, Fields<Record>(kFields), record); }
};

// Tagged records: an object whose member `tag key` names the alternative of a std::variant and
// whose other members are that alternative's fields. Each alternative type says its tag and its
// fields: static constexpr std::string_view tag, and a `fields` array of Field<Alternative>.
template <typename Alternative>
struct Tagged;

template <typename... Alternatives>
std::string_view tag_of(const std::variant<Alternatives...>& value) {
  return std::visit([](const auto& chosen) { return Tagged<std::decay_t<decltype(chosen)>>::tag; }, value);
}

template <typename... Alternatives>
void write_alternative_fields(JsonWriter& writer, const std::variant<Alternatives...>& value) {
  std::visit(
      [&](const auto& chosen) {
        using Chosen = std::decay_t<decltype(chosen)>;
        write_fields(writer, Fields<Chosen>(Tagged<Chosen>::fields), chosen);
      },
      value);
}

// The tag: exactly one member `tag_key`, a string.
Expected<std::string_view> read_tag(const Node& object, std::string_view tag_key);

Error unknown_tag(std::string_view tag);

// The alternative that `tag` names, read from the members of `object`.
template <typename... Alternatives>
Status read_alternative(const Node& object, std::string_view tag, std::variant<Alternatives...>& out) {
  Status result = unknown_tag(tag);
  auto try_one = [&]<typename Alternative>() {
    if (Tagged<Alternative>::tag != tag) return false;
    Alternative chosen{};
    result = read_fields(object, Fields<Alternative>(Tagged<Alternative>::fields), chosen);
    if (result) out = std::move(chosen);
    return true;
  };
  (try_one.template operator()<Alternatives>() || ...);
  return result;
}

// The generic value of what `write` writes into the writer it is given: members sorted by key,
// as in every generic value. Text that is not UTF-8 reads with U+FFFD in place of its bad bytes.
nlohmann::json generic_value_of_text(std::string_view compact_text);

// `Json` stays a template parameter so that this header needs only the forward declaration.
template <typename Write, typename Json = nlohmann::json>
Json generic_value(Write write) {
  std::string text;
  JsonWriter writer(text, JsonLayout::compact, BadUtf8::replace);
  write(writer);
  return generic_value_of_text(text);
}

}  // namespace ravlet::json_record
