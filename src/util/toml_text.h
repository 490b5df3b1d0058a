#pragma once
// TOML's own spelling of a text, for what we write into a user's TOML file or show them to copy
// into one.

#include <string>
#include <string_view>

namespace ravlet {

// `text` as a TOML string: a literal string when that avoids escapes, else a basic string.
std::string quote_toml_string(std::string_view text);

}  // namespace ravlet
