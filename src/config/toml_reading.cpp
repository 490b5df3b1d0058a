/*
 * Turns parsed TOML into typed configuration values and reports failures as Errors whose text
 * leads with a dotted key path such as smells.exclude[2]. child_path and element_path build those
 * paths, and describe_value names what was found. Each read_ function either returns the typed
 * value or an Error made through at_path. parse_document is the entry for raw text, and
 * entries_in_document_order lets callers visit keys in the order the user wrote them.
 */
#include "config/toml_reading.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/core.h>

#include "findings/variant_errors.h"
#include "util/toml_nesting.h"
#include "util/utf8_text.h"

namespace ravlet::config_toml {

Expected<toml::table> parse_document(std::string_view text) {
  // The nesting check runs before toml::parse, and its failure is returned as is without the
  // parser seeing the text.
  if (Status shallow = check_toml_nesting(text); !shallow) return std::move(shallow).error();
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& error) {
    // Only the start of the failing span is reported, as the parser's description followed by its
    // line and column.
    const toml::source_position& where = error.source().begin;
    return Error::format("{} at line {}, column {}", error.description(), where.line, where.column);
  }
}

std::string child_path(std::string_view path, std::string_view key) {
  // An empty path makes the key the whole path. Path smells and key exclude give smells.exclude,
  // and element_path then gives smells.exclude[0].
  if (path.empty()) return std::string(key);
  return fmt::format("{}.{}", path, key);
}

std::string element_path(std::string_view path, std::size_t index) { return fmt::format("{}[{}]", path, index); }

toml::array string_array(const std::vector<std::string>& texts) {
  toml::array array;
  for (const std::string& text : texts) array.push_back(text);
  return array;
}

std::string describe_value(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table:
      return "table";
    case toml::node_type::array:
      return "array";
    case toml::node_type::string:
      return fmt::format("string {}", quote_text_literal(node.as_string()->get()));
    case toml::node_type::integer:
      return fmt::format("integer {}", node.as_integer()->get());
    case toml::node_type::floating_point: {
      double value = node.as_floating_point()->get();
      // Keep a visible fraction so that 50.0 does not read like the integer 50.
      bool whole = std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e16;
      return whole ? fmt::format("float {:.1f}", value) : fmt::format("float {}", value);
    }
    case toml::node_type::boolean:
      return node.as_boolean()->get() ? "boolean true" : "boolean false";
    case toml::node_type::date:
      return "date";
    case toml::node_type::time:
      return "time";
    case toml::node_type::date_time:
      return "date-time";
    case toml::node_type::none:
      break;
  }
  return "nothing";
}

Error at_path(std::string_view path, std::string_view message) {
  // Without a path the message stands alone; otherwise it reads path: message.
  if (path.empty()) return Error(std::string(message));
  return Error::format("{}: {}", path, message);
}

Error invalid_type(std::string_view path, std::string_view expected, const toml::node& found) {
  return at_path(path, fmt::format("invalid type: expected {}, found {}", expected, describe_value(found)));
}

Error invalid_value(std::string_view path, std::string_view expected, std::string_view found) {
  return at_path(path, fmt::format("invalid value: expected {}, found {}", expected, found));
}

Expected<bool> read_bool(const toml::node& node, std::string_view path) {
  if (const auto* value = node.as_boolean()) return value->get();
  return invalid_type(path, "a boolean", node);
}

Expected<std::uint64_t> read_u64(const toml::node& node, std::string_view path) {
  constexpr std::string_view expected = "a non-negative integer";
  const auto* value = node.as_integer();
  if (value == nullptr) return invalid_type(path, expected, node);
  // toml++ holds integers as signed 64-bit, so a negative value is an invalid value (found -1),
  // while a float such as 5.0 is an invalid type.
  if (value->get() < 0) return invalid_value(path, expected, fmt::format("{}", value->get()));
  return static_cast<std::uint64_t>(value->get());
}

Expected<std::uint8_t> read_u8(const toml::node& node, std::string_view path) {
  constexpr std::string_view expected = "an integer from 0 to 255";
  const auto* value = node.as_integer();
  if (value == nullptr) return invalid_type(path, expected, node);
  // Both ends are inclusive: 255 passes and 256 is reported as an invalid value.
  if (value->get() < 0 || value->get() > std::numeric_limits<std::uint8_t>::max()) {
    return invalid_value(path, expected, fmt::format("{}", value->get()));
  }
  return static_cast<std::uint8_t>(value->get());
}

Expected<std::string> read_string(const toml::node& node, std::string_view path) {
  if (const auto* value = node.as_string()) return value->get();
  return invalid_type(path, "a string", node);
}

Expected<std::vector<std::string>> read_string_list(const toml::node& node, std::string_view path) {
  const toml::array* array = node.as_array();
  if (array == nullptr) return invalid_type(path, "an array of strings", node);
  std::vector<std::string> list;
  list.reserve(array->size());
  for (std::size_t i = 0; i < array->size(); ++i) {
    const auto* text = array->get(i)->as_string();
    // The first non-string element ends the read, and its error names that element, as in
    // exclude[1]; elements before it are discarded.
    if (text == nullptr) return invalid_type(element_path(path, i), "a string", *array->get(i));
    list.push_back(text->get());
  }
  return list;
}

Expected<ActionLevel> read_action_level(const toml::node& node, std::string_view path) {
  const auto* text = node.as_string();
  if (text == nullptr) return invalid_type(path, "an action level name", node);
  if (auto level = action_level_from_name(text->get())) return *level;
  // A string that names no level keeps its text in the message that unknown_action_level_message
  // builds, prefixed by the path.
  return at_path(path, unknown_action_level_message(text->get()));
}

Expected<SmellKind> read_smell_kind(const toml::node& node, std::string_view path) {
  const auto* text = node.as_string();
  if (text == nullptr) return invalid_type(path, "a smell kind name", node);
  if (auto kind = smell_kind_from_name(text->get())) return *kind;
  return at_path(path, unknown_smell_kind_message(text->get()));
}

Expected<std::vector<SmellKind>> read_smell_kind_list(const toml::node& node, std::string_view path) {
  const toml::array* array = node.as_array();
  if (array == nullptr) return invalid_type(path, "an array of smell kind names", node);
  std::vector<SmellKind> kinds;
  kinds.reserve(array->size());
  for (std::size_t i = 0; i < array->size(); ++i) {
    auto kind = read_smell_kind(*array->get(i), element_path(path, i));
    // The first unreadable element stops the list, and the error carries that element's indexed
    // path.
    if (!kind) return std::move(kind).error();
    kinds.push_back(*kind);
  }
  return kinds;
}

std::vector<std::pair<std::string_view, const toml::node*>> entries_in_document_order(const toml::table& table) {
  struct Entry {
    std::string_view key;
    const toml::node* value;
    toml::source_position position;
  };
  std::vector<Entry> entries;
  entries.reserve(table.size());
  // Keys are views into the table's own keys and values point to its nodes. The returned pairs are
  // therefore valid only while the table lives and is unchanged.
  for (const auto& [key, value] : table) entries.push_back({key.str(), &value, key.source().begin});
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    bool a_placed = a.position.line != 0;
    bool b_placed = b.position.line != 0;
    if (a_placed != b_placed) return a_placed;
    if (a.position.line != b.position.line) return a.position.line < b.position.line;
    return a.position.column < b.position.column;
  });
  std::vector<std::pair<std::string_view, const toml::node*>> ordered;
  ordered.reserve(entries.size());
  for (const Entry& entry : entries) ordered.emplace_back(entry.key, entry.value);
  return ordered;
}

}  // namespace ravlet::config_toml
