/*
 * These readers turn a name or an index into ActionLevel or SmellKind, returning the value or an
 * Error that carries the shared variant message. The header's JSON templates use the helpers here
 * to report a wrong JSON type and to throw a failed read as nlohmann's exception.
 */
#include "findings/vocabulary_json.h"

#include <fmt/core.h>

#include <nlohmann/json.hpp>

#include "findings/variant_errors.h"

namespace ravlet {

Expected<ActionLevel> read_action_level(std::string_view name) {
  if (std::optional<ActionLevel> level = action_level_from_name(name)) return *level;
  return Error(unknown_action_level_message(name));
}

Expected<SmellKind> read_smell_kind(std::string_view name) {
  if (std::optional<SmellKind> kind = smell_kind_from_name(name)) return *kind;
  return Error(unknown_smell_kind_message(name));
}

Expected<SmellKind> read_smell_kind_index(std::uint64_t index) {
  if (std::optional<SmellKind> kind = smell_kind_from_index(index)) return *kind;
  return Error(invalid_variant_index_message(index, kSmellKindCount));
}

// A negative index is formatted here so that its signed value, say `-1`, shows in the same text,
// not a wrapped unsigned number.
Expected<SmellKind> read_smell_kind_index(std::int64_t index) {
  if (index >= 0) return read_smell_kind_index(static_cast<std::uint64_t>(index));
  return Error::format("invalid value: integer `{}`, expected variant index 0 <= i < {}", index, kSmellKindCount);
}

namespace vocabulary_json_detail {

Error invalid_json_type(std::string_view type_name) {
  return Error::format("invalid type: {}, expected a variant name", type_name);
}

void throw_read_error(const Error& error) {
  throw nlohmann::json::other_error::create(501, error.message(), static_cast<const nlohmann::json*>(nullptr));
}

}  // namespace vocabulary_json_detail
}  // namespace ravlet
