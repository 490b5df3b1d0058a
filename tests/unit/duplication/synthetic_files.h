#pragma once
// Source files whose token streams are written out by hand: one token per line, so token k of
// a file lies on line k + 1 unless a case says otherwise.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "spine/parser/source_file.h"

namespace ravlet::testing {

inline SourceFile synthetic_file(std::string path, const std::vector<std::uint64_t>& values,
                                 std::vector<std::uint32_t> lines = {}) {
  auto facts = std::make_shared<SourceFacts>();
  for (std::size_t k = 0; k < values.size(); ++k) {
    const std::uint32_t line = lines.empty() ? static_cast<std::uint32_t>(k + 1) : lines[k];
    facts->token_hashes.push_back(values[k]);
    facts->token_classes.push_back(11);
    facts->token_positions.push_back({line, line});
  }
  SourceFile file;
  file.path = std::move(path);
  file.facts = std::move(facts);
  return file;
}

// `count` distinct values starting at `first` (token values are at least 16).
inline std::vector<std::uint64_t> distinct_run(std::uint64_t first, std::size_t count) {
  std::vector<std::uint64_t> values;
  for (std::size_t k = 0; k < count; ++k) values.push_back(first + k);
  return values;
}

inline std::vector<std::uint64_t> concat(std::initializer_list<std::vector<std::uint64_t>> parts) {
  std::vector<std::uint64_t> values;
  for (const auto& part : parts) values.insert(values.end(), part.begin(), part.end());
  return values;
}

inline std::vector<const SourceFile*> pointers(const std::vector<SourceFile>& files) {
  std::vector<const SourceFile*> result;
  for (const SourceFile& file : files) result.push_back(&file);
  return result;
}

}  // namespace ravlet::testing
