#pragma once

#include <cstdint>
#include <string_view>

namespace ravlet {

// The source language of a file. Only Python has a profile; the others exist so that
// per-language settings keep their fixed order.
enum class Language : std::uint8_t { Python = 0, JavaScript = 1, TypeScript = 2, Rust = 3 };

inline constexpr Language kAllLanguages[] = {Language::Python, Language::JavaScript, Language::TypeScript,
                                             Language::Rust};

std::string_view language_display_name(Language language);

}  // namespace ravlet
