#pragma once
// JSON forms of ActionLevel and SmellKind: both are written as their name. The readers return
// the same error texts as every other reader of these enumerations.
//
// The to_json/from_json pair lets nlohmann's `json = kind` and `json.get<SmellKind>()` use the
// names; without it nlohmann would silently write and read the bare byte.

#include <cstdint>
#include <string>
#include <string_view>

#include "findings/action_level.h"
#include "findings/smell_kind.h"
#include "util/error.h"

namespace ravlet {

// Name readers: the value, or "unknown variant `x`, expected one of ...".
Expected<ActionLevel> read_action_level(std::string_view name);
Expected<SmellKind> read_smell_kind(std::string_view name);
// Index reader: 0 to 35, or "invalid value: integer `36`, expected variant index 0 <= i < 36".
Expected<SmellKind> read_smell_kind_index(std::int64_t index);
Expected<SmellKind> read_smell_kind_index(std::uint64_t index);

namespace vocabulary_json_detail {
Error invalid_json_type(std::string_view type_name);
[[noreturn]] void throw_read_error(const Error& error);
}  // namespace vocabulary_json_detail

// A JSON string is read by name; nothing else is an action level.
template <typename BasicJson>
Expected<ActionLevel> action_level_from_json(const BasicJson& value) {
  if (!value.is_string()) return vocabulary_json_detail::invalid_json_type(value.type_name());
  return read_action_level(value.template get_ref<const std::string&>());
}

// A JSON string is read by name, an integer by index.
template <typename BasicJson>
Expected<SmellKind> smell_kind_from_json(const BasicJson& value) {
  if (value.is_string()) return read_smell_kind(value.template get_ref<const std::string&>());
  if (value.is_number_unsigned()) return read_smell_kind_index(value.template get<std::uint64_t>());
  if (value.is_number_integer()) return read_smell_kind_index(value.template get<std::int64_t>());
  return vocabulary_json_detail::invalid_json_type(value.type_name());
}

template <typename BasicJson>
void to_json(BasicJson& json, ActionLevel level) {
  json = std::string(action_level_name(level));
}

template <typename BasicJson>
void to_json(BasicJson& json, SmellKind kind) {
  json = std::string(smell_kind_name(kind));
}

// Throws nlohmann::json::other_error carrying the reader's message, as nlohmann's own readers do.
template <typename BasicJson>
void from_json(const BasicJson& json, ActionLevel& level) {
  Expected<ActionLevel> read = action_level_from_json(json);
  if (!read) vocabulary_json_detail::throw_read_error(read.error());
  level = *read;
}

template <typename BasicJson>
void from_json(const BasicJson& json, SmellKind& kind) {
  Expected<SmellKind> read = smell_kind_from_json(json);
  if (!read) vocabulary_json_detail::throw_read_error(read.error());
  kind = *read;
}

}  // namespace ravlet
