#pragma once
// Small reads of a file's facts that several passes share.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "profiles/source_facts.h"

namespace ravlet::dead_code {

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

// How often each name is declared in a file, by a def or a typed class-body attribute. An
// identifier count beyond that means the file names it somewhere else: a method handed to
// property() or entered in a dispatch table in the class body, an attribute read by bare name
// in the class body.
TextMap<std::uint32_t> count_declarations(const SourceFacts& facts);

inline bool is_named_beyond_declarations(const SourceFacts& facts, const TextMap<std::uint32_t>& declarations,
                                         std::string_view name) {
  const std::uint32_t* count = lookup(facts.name_counts, name);
  const std::uint32_t* declared = lookup(declarations, name);
  return count != nullptr && *count > (declared ? *declared : 0);
}

}  // namespace ravlet::dead_code
