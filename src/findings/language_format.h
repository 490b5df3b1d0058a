#pragma once
// Formatting a Language writes its display name as is: a requested width or alignment is ignored.

#include <fmt/format.h>

#include "findings/language.h"

template <>
struct fmt::formatter<ravlet::Language> {
  constexpr auto parse(fmt::format_parse_context& context) {
    auto it = context.begin();
    while (it != context.end() && *it != '}') ++it;
    return it;
  }

  template <typename FormatContext>
  auto format(ravlet::Language language, FormatContext& context) const {
    std::string_view name = ravlet::language_display_name(language);
    return std::copy(name.begin(), name.end(), context.out());
  }
};
