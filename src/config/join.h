/*
 * Joins texts with the separator between neighbours; no parts give an empty string, and one part
 * is returned unchanged.
 */
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ravlet {

inline std::string join_texts(const std::vector<std::string>& parts, std::string_view separator) {
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += separator;
    joined += parts[i];
  }
  return joined;
}

}  // namespace ravlet
