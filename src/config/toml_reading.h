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
// Order and repetitions kept.
Expected<std::vector<SmellKind>> read_smell_kind_list(const toml::node& node, std::string_view path);

// The table's entries ordered as they stand in the document, so that the first bad key the user
// wrote is the one reported. Entries without a source position (built in code) come last, by key.
std::vector<std::pair<std::string_view, const toml::node*>> entries_in_document_order(const toml::table& table);

}  // namespace ravlet::config_toml
