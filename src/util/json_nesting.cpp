/*
 * Counts open brackets outside strings and reports text whose nesting reaches the limit, so
 * callers can refuse it before parsing.
 */
#include "util/json_nesting.h"

namespace ravlet {

bool json_nested_too_deep(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      // The character after a backslash never closes the string, so an escaped quote stays inside
      // it.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // With limit 128, the 128th open bracket returns true.
      if (++depth >= limit) return true;
    } else if (c == ']' || c == '}') {
      if (depth > 0) --depth;
    }
  }
  return false;
}

Status check_json_nesting(std::string_view text) {
  if (json_nested_too_deep(text)) return Error::format("JSON nested {} or more levels deep", kMaxJsonNesting);
  return {};
}

}  // namespace ravlet
