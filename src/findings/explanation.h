#pragma once
// Plain-English explanations of the finding categories: the five pillars and the smell kinds.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ravlet {

struct Explanation {
  std::string term;  // a pillar key or a smell-kind name
  std::string title;
  std::string explanation;

  friend bool operator==(const Explanation&, const Explanation&) = default;
};

Explanation build_explanation(std::string_view term, std::string_view title, std::string_view explanation);

// Exact, case-sensitive lookup among the pillar keys, then the smell-kind names.
std::optional<Explanation> explanation_for_term(std::string_view term);

// The five pillars (duplication, dead_code, cycles, boundaries, smells), then every smell kind
// in index order: 41 entries.
std::vector<Explanation> all_explanations();

// One compact line without spaces: an object {"term":...,"title":...,"explanation":...} with its
// keys in that order, or an array of such objects.
std::string explanation_to_json_text(const Explanation& explanation);
std::string explanations_to_json_text(std::span<const Explanation> explanations);

}  // namespace ravlet
