#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ravlet {

// How urgently a finding asks for action; a lower value is more severe.
enum class ActionLevel : std::uint8_t { must_fix = 0, warning = 1, advisory = 2, info = 3 };

inline constexpr ActionLevel kAllActionLevels[] = {ActionLevel::must_fix, ActionLevel::warning,
                                                   ActionLevel::advisory, ActionLevel::info};

std::string_view action_level_name(ActionLevel level);

// Exact, case-sensitive; the command-line alias "must-fix" is not accepted here.
std::optional<ActionLevel> action_level_from_name(std::string_view name);

// True when a finding at `finding` is at least as severe as `level`.
constexpr bool is_at_or_above(ActionLevel finding, ActionLevel level) {
  return static_cast<std::uint8_t>(finding) <= static_cast<std::uint8_t>(level);
}

}  // namespace ravlet
