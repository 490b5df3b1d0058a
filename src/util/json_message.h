#pragma once
// What the JSON library says when parsing fails, without the exception id it puts first
// ("[json.exception.parse_error.101] "), which tells a user nothing.

#include <string_view>

namespace ravlet {

inline std::string_view json_library_message(std::string_view what) {
  if (!what.starts_with("[json.exception.")) return what;
  const std::size_t end = what.find("] ");
  if (end != std::string_view::npos) what.remove_prefix(end + 2);
  return what;
}

}  // namespace ravlet
