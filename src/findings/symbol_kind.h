#pragma once

#include <cstdint>
#include <string_view>

namespace ravlet {

// What a named symbol is. Module-level facts use the first three; dead-code findings use all six.
enum class SymbolKind : std::uint8_t { function = 0, class_ = 1, variable = 2, method = 3, import = 4, property = 5 };

constexpr std::string_view symbol_kind_name(SymbolKind kind) {
  constexpr std::string_view names[] = {"function", "class", "variable", "method", "import", "property"};
  return names[static_cast<int>(kind)];
}

}  // namespace ravlet
