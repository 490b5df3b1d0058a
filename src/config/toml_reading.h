#pragma once
// Internal to the configuration: reading typed values out of parsed TOML, with errors that name
// the key path. Includes toml++, so public headers must not include this one.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <toml++/toml.h>

#include "findings/action_level.h"
#include "findings/smell_kind.h"
#include "util/error.h"

namespace ravlet::config_toml {

// Parses a whole document; a syntax error becomes an Error holding the parser's description.
Expected<toml::table> parse_document(std::string_view text);

std::string child_path(std::string_view path, std::string_view key);
std::string element_path(std::string_view path, std::size_t index);

// The texts as a TOML array of strings, in order.
toml::array string_array(const std::vector<std::string>& texts);

// "integer -1", "float 50.0", "string \"x\"", "boolean true", "array", "table", ...
std::string describe_value(const toml::node& node);

Error invalid_type(std::string_view path, std::string_view expected, const toml::node& found);
Error invalid_value(std::string_view path, std::string_view expected, std::string_view found);
Error at_path(std::string_view path, std::string_view message);

Expected<bool> read_bool(const toml::node& node, std::string_view path);
Expected<std::uint64_t> read_u64(const toml::node& node, std::string_view path);
Expected<std::uint8_t> read_u8(const toml::node& node, std::string_view path);
Expected<std::string> read_string(const toml::node& node, std::string_view path);
Expected<std::vector<std::string>> read_string_list(const toml::node& node, std::string_view path);
Expected<ActionLevel> read_action_level(const toml::node& node, std::string_view path);
Expected<SmellKind> read_smell_kind(const toml::node& node, std::string_view path);

// The table's entries ordered as they stand in the document, so that the first bad key the user
// wrote is the one reported. Entries without a source position (built in code) come last, by key.
std::vector<std::pair<std::string_view, const toml::node*>> entries_in_document_order(const toml::table& table);

// One known key of a record and how to read its value into the record.
template <typename Record>
struct Field {
  std::string_view key;
  Status (*read)(const toml::node& value, const std::string& path, Record& record);
  bool required = false;
};

// Reads a record from a table (known keys in document order, unknown keys skipped) or from an
// array (values by position). Fields not given keep the values `record` already holds.
template <typename Record>
Status read_record(const toml::node& node, std::string_view path, std::string_view record_name,
                   std::span<const Field<Record>> fields, Record& record) {
  std::vector<bool> seen(fields.size(), false);
  if (const toml::table* table = node.as_table()) {
    for (auto [key, value] : entries_in_document_order(*table)) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].key != key) continue;
        if (Status status = fields[i].read(*value, child_path(path, key), record); !status) return status;
        seen[i] = true;
        break;
      }
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].required && !seen[i]) return at_path(path, fmt::format("missing field `{}`", fields[i].key));
    }
    return {};
  }
  if (const toml::array* array = node.as_array()) {
    std::size_t required = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].required) required = i + 1;
    }
    if (array->size() > fields.size() || array->size() < required) {
      std::string expected = required == fields.size() ? fmt::format("{}", fields.size())
                                                       : fmt::format("at most {}", fields.size());
      return at_path(path, fmt::format("invalid length: {} takes {} value(s), found {}", record_name, expected,
                                       array->size()));
    }
    for (std::size_t i = 0; i < array->size(); ++i) {
      if (Status status = fields[i].read(*array->get(i), element_path(path, i), record); !status) return status;
    }
    return {};
  }
  return invalid_type(path, record_name, node);
}

}  // namespace ravlet::config_toml
