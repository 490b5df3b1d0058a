#include "pilk/duplication/clones.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "pilk/duplication/suffix_array.h"
#include "platform/memory.h"

namespace ravlet::duplication {
namespace {

// Open addressing with linear probing: the token values of a corpus are a few tens of thousands,
// so the table stays in cache where a node-based map missed on every token.
class TokenInterner {
 public:
  explicit TokenInterner(std::size_t expected) {
    std::size_t capacity = 16;
    while (capacity < 2 * expected) capacity *= 2;
    keys_.resize(capacity);
    ids_.assign(capacity, kVacant);
  }

  // The id of `value`, or `next` (then taken) when the value is new.
  std::uint32_t intern(std::uint64_t value, std::uint32_t next) {
    std::size_t slot = home(value);
    while (ids_[slot] != kVacant) {
      if (keys_[slot] == value) return ids_[slot];
      slot = (slot + 1) & (keys_.size() - 1);
    }
    keys_[slot] = value;
    ids_[slot] = next;
    if (++size_ * 2 > keys_.size()) grow();
    return next;
  }

 private:
  static constexpr std::uint32_t kVacant = std::numeric_limits<std::uint32_t>::max();

  std::size_t home(std::uint64_t value) const {
    return static_cast<std::size_t>((value * 0x9e3779b97f4a7c15ULL) >> 32) & (keys_.size() - 1);
  }

  void grow() {
    std::vector<std::uint64_t> keys(keys_.size() * 2);
    std::vector<std::uint32_t> ids(keys_.size() * 2, kVacant);
    keys.swap(keys_);
    ids.swap(ids_);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (ids[i] == kVacant) continue;
      std::size_t slot = home(keys[i]);
      while (ids_[slot] != kVacant) slot = (slot + 1) & (keys_.size() - 1);
      keys_[slot] = keys[i];
      ids_[slot] = ids[i];
    }
  }

  std::vector<std::uint64_t> keys_;
  std::vector<std::uint32_t> ids_;
  std::size_t size_ = 0;
};

constexpr std::uint64_t kSeparatorBase = std::uint64_t{1} << 62;

// The LCP of each suffix with the one before it in suffix order, indexed by text position
// (Kasai's bound through the predecessor array), written over `workspace`. The bound only speeds
// the comparisons up, so each piece of the text starts from zero on its own, in parallel.
void permuted_longest_common_prefixes(const std::vector<std::uint32_t>& ids,
                                      const std::vector<std::uint32_t>& suffix_array,
                                      std::vector<std::uint32_t>& workspace) {
  constexpr std::uint32_t kFirst = std::numeric_limits<std::uint32_t>::max();
  constexpr std::size_t kPiece = std::size_t{1} << 16;
  const std::size_t n = ids.size();
  workspace.resize(n);
  std::uint32_t* const predecessor = workspace.data();
  predecessor[suffix_array[0]] = kFirst;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(1, n, kPiece), [&](const tbb::blocked_range<std::size_t>& ranks) {
    for (std::size_t rank = ranks.begin(); rank != ranks.end(); ++rank) {
      predecessor[suffix_array[rank]] = suffix_array[rank - 1];
    }
  });
  tbb::parallel_for(std::size_t{0}, (n + kPiece - 1) / kPiece, [&](std::size_t piece) {
    std::size_t h = 0;
    for (std::size_t i = piece * kPiece; i != std::min(n, (piece + 1) * kPiece); ++i) {
      const std::uint32_t j = predecessor[i];
      if (j == kFirst) {
        h = 0;
        predecessor[i] = 0;
        continue;
      }
      while (i + h < n && j + h < n && ids[i + h] == ids[j + h]) ++h;
      predecessor[i] = static_cast<std::uint32_t>(h);
      if (h > 0) --h;
    }
  });
}

}  // namespace

std::uint32_t CorpusPositions::file_of(std::uint64_t position) const {
  if (starts_.empty() || position >= starts_.back()) return TokenPosition::kNoFile;
  const auto file = static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), position) - starts_.begin() - 1);
  const std::uint64_t token = position - starts_[file];
  if (token + 1 >= starts_[file + 1] - starts_[file]) return TokenPosition::kNoFile;
  return static_cast<std::uint32_t>(file);
}

TokenPosition CorpusPositions::at(std::uint64_t position) const {
  const std::uint32_t file = file_of(position);
  if (file == TokenPosition::kNoFile) return {};
  const ravlet::TokenPosition& found = (*tokens_[file])[position - starts_[file]];
  return {file, found.start_line, found.end_line};
}

TokenCorpus build_token_corpus(const std::vector<const SourceFile*>& files, platform::WordArrayPool* word_arrays) {
  // Where each file's tokens begin; its separator follows them.
  std::vector<std::uint64_t> starts(files.size() + 1, 0);
  std::vector<const std::vector<ravlet::TokenPosition>*> tokens(files.size());
  for (std::size_t index = 0; index < files.size(); ++index) {
    const SourceFacts& facts = *files[index]->facts;
    starts[index + 1] = starts[index] + std::min(facts.token_hashes.size(), facts.token_positions.size()) + 1;
    tokens[index] = &facts.token_positions;
  }
  TokenCorpus corpus;
  corpus.ids = platform::take_word_array(word_arrays, starts.back() + 1);
  corpus.ids.resize(starts.back() + 1);

  // Ids must follow first appearance over the whole corpus. Each file first numbers its own
  // values in order of first appearance; taking those lists file by file then meets every value
  // in the same order as one pass over all tokens would, and only the short lists are serial.
  std::vector<std::vector<std::uint64_t>> first_seen(files.size());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, files.size()), [&](const tbb::blocked_range<std::size_t>& range) {
    for (std::size_t index = range.begin(); index != range.end(); ++index) {
      const std::vector<std::uint64_t>& hashes = files[index]->facts->token_hashes;
      const std::uint64_t first = starts[index];
      const std::uint64_t count = starts[index + 1] - first - 1;
      TokenInterner local(std::min<std::size_t>(count, 1024));
      std::vector<std::uint64_t>& values = first_seen[index];
      for (std::size_t k = 0; k < count; ++k) {
        const std::uint32_t id = local.intern(hashes[k], static_cast<std::uint32_t>(values.size()));
        if (id == values.size()) values.push_back(hashes[k]);
        corpus.ids[first + k] = id;
      }
    }
  });

  std::vector<std::vector<std::uint32_t>> global_ids(files.size());
  TokenInterner interned(1024);
  std::uint32_t next_id = 1;
  interned.intern(0, 0);
  auto intern = [&](std::uint64_t value) {
    const std::uint32_t id = interned.intern(value, next_id);
    if (id == next_id) ++next_id;
    return id;
  };
  for (std::size_t index = 0; index < files.size(); ++index) {
    std::vector<std::uint32_t>& ids = global_ids[index];
    ids.reserve(first_seen[index].size());
    for (std::uint64_t value : first_seen[index]) ids.push_back(intern(value));
    first_seen[index] = {};
    corpus.ids[starts[index + 1] - 1] = intern(kSeparatorBase + index);
  }

  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, files.size()), [&](const tbb::blocked_range<std::size_t>& range) {
    for (std::size_t index = range.begin(); index != range.end(); ++index) {
      const std::vector<std::uint32_t>& ids = global_ids[index];
      for (std::uint64_t p = starts[index]; p + 1 < starts[index + 1]; ++p) corpus.ids[p] = ids[corpus.ids[p]];
    }
  });
  corpus.ids.back() = 0;
  corpus.positions = CorpusPositions(std::move(starts), std::move(tokens));
  return corpus;
}

std::vector<RepeatGroup> find_repeated_token_runs(const TokenCorpus& corpus, std::uint64_t threshold,
                                                  platform::WordArrayPool* word_arrays) {
  const std::vector<std::uint32_t>& ids = corpus.ids;
  const std::size_t n = ids.size();
  std::vector<RepeatGroup> groups;
  if (n < 2 || threshold == 0) return groups;
  // The index is 31-bit; a corpus that large does not fit in memory as facts anyway.
  if (n >= std::size_t{1} << 31) return groups;

  const std::uint32_t largest = *std::max_element(ids.begin(), ids.end());
  std::vector<std::uint32_t> workspace;
  std::vector<std::uint32_t> suffix_array = build_suffix_array(ids, largest + 1, workspace, word_arrays);
  permuted_longest_common_prefixes(ids, suffix_array, workspace);
  const std::vector<std::uint32_t>& permuted_lcp = workspace;
  auto lcp = [&](std::size_t rank) { return permuted_lcp[suffix_array[rank]]; };

  constexpr std::size_t kRanksPerSlice = std::size_t{1} << 16;
  // A group is a run of ranks whose LCP reaches the threshold, so the ranks split into slices
  // at ranks below it, searched side by side and joined in rank order.
  std::vector<std::size_t> bounds{1};
  for (std::size_t nominal = 1 + kRanksPerSlice; nominal < n; nominal += kRanksPerSlice) {
    std::size_t bound = std::max(nominal, bounds.back());
    while (bound < n && lcp(bound) >= threshold) ++bound;
    if (bound < n && bound > bounds.back()) bounds.push_back(bound);
  }
  bounds.push_back(n);
  std::vector<std::vector<RepeatGroup>> found(bounds.size() - 1);
  tbb::parallel_for(std::size_t{0}, found.size(), [&](std::size_t slice) {
    std::size_t rank = bounds[slice];
    const std::size_t end = bounds[slice + 1];
    while (rank < end) {
      if (lcp(rank) < threshold) {
        ++rank;
        continue;
      }
      const std::size_t first = rank;
      std::uint32_t shortest = lcp(rank);
      while (rank < n && lcp(rank) >= threshold) {
        shortest = std::min(shortest, lcp(rank));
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
      found[slice].push_back(std::move(group));
    }
  });
  std::size_t total = 0;
  for (const std::vector<RepeatGroup>& slice : found) total += slice.size();
  groups.reserve(total);
  for (std::vector<RepeatGroup>& slice : found) {
    for (RepeatGroup& group : slice) groups.push_back(std::move(group));
  }
  platform::give_back_word_array(word_arrays, std::move(suffix_array));
  platform::give_back_word_array(word_arrays, std::move(workspace));
  return groups;
}

}  // namespace ravlet::duplication
