/*
 * Builds the error texts for a name or index that matches no variant. One formatter lists the
 * accepted names, and two wrappers feed it the names of action levels and smell kinds in their
 * declared order.
 */
#include "findings/variant_errors.h"

#include <vector>

#include <fmt/core.h>

#include "findings/action_level.h"
#include "findings/smell_kind.h"

namespace ravlet {

// The wording depends on how many names are expected. None gives "expected nothing", one gives
// "expected `a`", and more give "expected one of `a`, `b`". For example, "x" against high and low
// yields "unknown variant `x`, expected one of `high`, `low`".
std::string unknown_variant_message(std::string_view text, std::span<const std::string_view> expected) {
  std::string message = fmt::format("unknown variant `{}`, expected ", text);
  if (expected.empty()) return message + "nothing";
  if (expected.size() == 1) return message + fmt::format("`{}`", expected[0]);
  message += "one of ";
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (i > 0) message += ", ";
    message += fmt::format("`{}`", expected[i]);
  }
  return message;
}

std::string invalid_variant_index_message(std::uint64_t index, std::size_t count) {
  return fmt::format("invalid value: integer `{}`, expected variant index 0 <= i < {}", index, count);
}

std::string unknown_action_level_message(std::string_view text) {
  std::vector<std::string_view> names;
  for (ActionLevel level : kAllActionLevels) names.push_back(action_level_name(level));
  return unknown_variant_message(text, names);
}

std::string unknown_smell_kind_message(std::string_view text) {
  std::vector<std::string_view> names;
  for (SmellKind kind : all_smell_kinds()) names.push_back(smell_kind_name(kind));
  return unknown_variant_message(text, names);
}

}  // namespace ravlet
