#pragma once
// The words that set a switch from an environment variable: those Git takes for a boolean.

#include <optional>
#include <string_view>

namespace ravlet {

// True for "1", "true", "yes" and "on", false for "0", "false", "no" and "off", with ASCII letters
// in any case and nothing trimmed; nothing for any other text. Git also reads other numbers and
// the empty text as booleans: a caller that must follow Git there decides those itself.
std::optional<bool> switch_position(std::string_view word);

}  // namespace ravlet
