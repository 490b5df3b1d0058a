#pragma once
// Cutting a text into its lines, the one way every reader of line-based text does it.

#include <string_view>
#include <type_traits>

namespace ravlet {

// Calls `visit` with each line of `text` without its line feed, in order; a last line without a
// line feed counts, and an empty text has no line. A `visit` that answers false stops the walk.
template <typename Visit>
void for_each_line(std::string_view text, Visit&& visit) {
  while (!text.empty()) {
    const std::size_t feed = text.find('\n');
    const std::string_view line = text.substr(0, feed);
    text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
    if constexpr (std::is_same_v<decltype(visit(line)), bool>) {
      if (!visit(line)) return;
    } else {
      visit(line);
    }
  }
}

// `line` without the carriage return of a CR LF line end.
inline std::string_view without_carriage_return(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

}  // namespace ravlet
