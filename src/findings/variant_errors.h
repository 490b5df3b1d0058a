#pragma once
// The error texts of reading an enumeration from its name or index, shared by every reader
// (configuration, JSON reports, metrics records) so that they read alike.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ravlet {

// "unknown variant `{text}`, expected one of `a`, `b`, ..." (names in the given order).
std::string unknown_variant_message(std::string_view text, std::span<const std::string_view> expected);

// "invalid value: integer `{index}`, expected variant index 0 <= i < {count}".
std::string invalid_variant_index_message(std::uint64_t index, std::size_t count);

std::string unknown_action_level_message(std::string_view text);
std::string unknown_smell_kind_message(std::string_view text);

}  // namespace ravlet
