#include "pilk/duplication/clones.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <unordered_map>

#include "pilk/duplication/suffix_array.h"

namespace ravlet::duplication {
namespace {

// Multiply-and-rotate: the ids depend only on first appearance, so any fast mix will do.
struct TokenValueHash {
  std::size_t operator()(std::uint64_t value) const noexcept {
    const std::uint64_t mixed = value * 0x9e3779b97f4a7c15ULL;
    return static_cast<std::size_t>((mixed << 26) | (mixed >> 38));
  }
};

constexpr std::uint64_t kSeparatorBase = std::uint64_t{1} << 62;

// Positions of the text sorted by suffix, turned into the LCP of each suffix with the one
// before it (Kasai). The rank array lives only inside.
std::vector<std::uint32_t> longest_common_prefixes(const std::vector<std::uint32_t>& ids,
                                                   const std::vector<std::uint32_t>& suffix_array) {
  const std::size_t n = ids.size();
  std::vector<std::uint32_t> rank(n);
  for (std::size_t i = 0; i < n; ++i) rank[suffix_array[i]] = static_cast<std::uint32_t>(i);
  std::vector<std::uint32_t> lcp(n, 0);
  std::size_t h = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (rank[i] == 0) {
      h = 0;
      continue;
    }
    const std::size_t j = suffix_array[rank[i] - 1];
    while (i + h < n && j + h < n && ids[i + h] == ids[j + h]) ++h;
    lcp[rank[i]] = static_cast<std::uint32_t>(h);
    if (h > 0) --h;
  }
  return lcp;
}

}  // namespace

TokenCorpus build_token_corpus(const std::vector<const SourceFile*>& files) {
  std::size_t total = 1;
  for (const SourceFile* file : files) {
    const SourceFacts& facts = *file->facts;
    total += std::min(facts.token_hashes.size(), facts.token_positions.size()) + 1;
  }
  TokenCorpus corpus;
  corpus.ids.reserve(total);
  corpus.positions.reserve(total);

  std::unordered_map<std::uint64_t, std::uint32_t, TokenValueHash> interned;
  interned.emplace(0, 0);
  std::uint32_t next_id = 1;
  auto intern = [&](std::uint64_t value) {
    auto [entry, inserted] = interned.try_emplace(value, next_id);
    if (inserted) ++next_id;
    return entry->second;
  };

  for (std::size_t index = 0; index < files.size(); ++index) {
    const SourceFacts& facts = *files[index]->facts;
    const std::size_t count = std::min(facts.token_hashes.size(), facts.token_positions.size());
    const auto file = static_cast<std::uint32_t>(index);
    for (std::size_t k = 0; k < count; ++k) {
      corpus.ids.push_back(intern(facts.token_hashes[k]));
      const ravlet::TokenPosition& position = facts.token_positions[k];
      corpus.positions.push_back({file, position.start_line, position.end_line});
    }
    corpus.ids.push_back(intern(kSeparatorBase + index));
    corpus.positions.push_back({});
  }
  corpus.ids.push_back(0);
  corpus.positions.push_back({});
  return corpus;
}

std::vector<RepeatGroup> find_repeated_token_runs(const TokenCorpus& corpus, std::uint64_t threshold) {
  const std::vector<std::uint32_t>& ids = corpus.ids;
  const std::size_t n = ids.size();
  std::vector<RepeatGroup> groups;
  if (n < 2 || threshold == 0) return groups;
  // The index is 32-bit; a corpus that large does not fit in memory as facts anyway.
  if (n >= std::numeric_limits<std::uint32_t>::max()) return groups;

  const std::uint32_t largest = *std::max_element(ids.begin(), ids.end());
  const std::vector<std::uint32_t> suffix_array = build_suffix_array(ids, largest + 1);
  const std::vector<std::uint32_t> lcp = longest_common_prefixes(ids, suffix_array);

  std::size_t rank = 1;
  while (rank < n) {
    if (lcp[rank] < threshold) {
      ++rank;
      continue;
    }
    const std::size_t first = rank;
    std::uint32_t shortest = lcp[rank];
    while (rank < n && lcp[rank] >= threshold) {
      shortest = std::min(shortest, lcp[rank]);
      ++rank;
    }
    // Ranks first-1 .. rank-1 hold the copies.
    const std::uint32_t leading_start = suffix_array[first - 1];
    const bool extendable_left =
        leading_start > 0 && std::all_of(suffix_array.begin() + static_cast<std::ptrdiff_t>(first),
                                         suffix_array.begin() + static_cast<std::ptrdiff_t>(rank),
                                         [&](std::uint32_t start) {
                                           return start > 0 && ids[start - 1] == ids[leading_start - 1];
                                         });
    if (extendable_left) continue;
    RepeatGroup group;
    group.length = shortest;
    group.starts.assign(suffix_array.begin() + static_cast<std::ptrdiff_t>(first - 1),
                        suffix_array.begin() + static_cast<std::ptrdiff_t>(rank));
    groups.push_back(std::move(group));
  }
  return groups;
}

}  // namespace ravlet::duplication
