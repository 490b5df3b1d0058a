#pragma once
// Small reads of a file's facts that several passes share.

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "profiles/source_facts.h"

namespace ravlet::dead_code {

// The name a wildcard import binds.
inline constexpr std::string_view kStarImport = "*";

template <typename Value>
const Value* lookup(const TextMap<Value>& map, std::string_view key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

// The decorator names of a module-level definition; empty when it has none.
inline std::span<const std::string> decorators_of(const SourceFacts& facts, std::string_view name) {
  const std::vector<std::string>* decorators = lookup(facts.decorators_by_name, name);
  return decorators ? std::span<const std::string>(*decorators) : std::span<const std::string>();
}

inline bool is_listed_in_dunder_all(const SourceFacts& facts, std::string_view name) {
  return facts.dunder_all && std::find(facts.dunder_all->begin(), facts.dunder_all->end(), name) != facts.dunder_all->end();
}

}  // namespace ravlet::dead_code
