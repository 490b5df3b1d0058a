#pragma once
// Segments of dotted names such as "pkg.models.User".

#include <string_view>

namespace ravlet {

// The text after the last ".", or all of it.
constexpr std::string_view last_dotted_segment(std::string_view name) {
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

// The text before the first ".", or all of it.
constexpr std::string_view first_dotted_segment(std::string_view name) { return name.substr(0, name.find('.')); }

}  // namespace ravlet
