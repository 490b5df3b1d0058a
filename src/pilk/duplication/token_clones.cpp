#include "pilk/duplication/token_clones.h"

#include <algorithm>
#include <bit>
#include <unordered_set>

#include <tbb/parallel_invoke.h>

#include "pilk/duplication/near_miss.h"
#include "util/path_order.h"
#include "util/siphash.h"

namespace ravlet::duplication {
namespace {

// Keeps the group unless it has fewer than two copies left or repeats a group already taken.
void take_group(std::vector<CloneOccurrence> occurrences, std::uint64_t token_length, std::optional<std::string> hint,
                std::unordered_set<std::uint64_t>& seen, std::vector<CloneGroup>& result) {
  occurrences = merge_overlapping_occurrences(std::move(occurrences));
  if (occurrences.size() < 2) return;
  if (!seen.insert(clone_signature(token_length, occurrences)).second) return;
  result.push_back({ActionLevel::advisory, token_length, std::move(occurrences), std::move(hint)});
}

}  // namespace

std::vector<CloneGroup> detect_token_clones(const std::vector<const SourceFile*>& files, const Duplication& settings) {
  std::vector<SpanGroup> span_groups;
  CorpusPositions positions;
  std::vector<CloneGroup> near_miss_groups;
  // The near-miss search reads only the facts, so it runs beside the suffix-array search.
  tbb::parallel_invoke(
      [&] {
        TokenCorpus corpus = build_token_corpus(files);
        const std::vector<RepeatGroup> repeats = find_repeated_token_runs(corpus, settings.threshold);
        corpus.ids = {};
        positions = std::move(corpus.positions);
        span_groups = stitch_gapped_clones(repeats, positions, settings.max_gap);
      },
      [&] {
        if (settings.near_miss) near_miss_groups = detect_near_miss_clones(files, settings.threshold);
      });

  std::unordered_set<std::uint64_t> seen;
  std::vector<CloneGroup> result;
  for (const SpanGroup& group : span_groups) {
    take_group(spans_to_occurrences(group, files, positions), group.length, std::nullopt, seen, result);
  }
  for (CloneGroup& group : near_miss_groups) {
    take_group(std::move(group.occurrences), group.token_length, std::move(group.hint), seen, result);
  }
  return result;
}

std::vector<CloneOccurrence> spans_to_occurrences(const SpanGroup& group, const std::vector<const SourceFile*>& files,
                                                  const CorpusPositions& positions) {
  std::vector<CloneOccurrence> occurrences;
  occurrences.reserve(group.spans.size());
  for (const auto& [start, end] : group.spans) {
    const std::uint64_t last = end == 0 ? 0 : end - 1;
    if (start >= positions.size() || last >= positions.size()) continue;
    const TokenPosition first_token = positions.at(start);
    const TokenPosition last_token = positions.at(last);
    if (first_token.file == TokenPosition::kNoFile || last_token.file == TokenPosition::kNoFile) continue;
    if (first_token.file >= files.size()) continue;
    occurrences.push_back({files[first_token.file]->path, first_token.start_row, last_token.end_row});
  }
  return occurrences;
}

void sort_occurrences(std::vector<CloneOccurrence>& occurrences) {
  std::stable_sort(occurrences.begin(), occurrences.end(), [](const CloneOccurrence& left, const CloneOccurrence& right) {
    const std::strong_ordering by_path = compare_paths(left.file, right.file);
    if (by_path != 0) return by_path < 0;
    return left.start_row < right.start_row;
  });
}

std::vector<CloneOccurrence> merge_overlapping_occurrences(std::vector<CloneOccurrence> occurrences) {
  sort_occurrences(occurrences);
  std::vector<CloneOccurrence> kept;
  kept.reserve(occurrences.size());
  for (CloneOccurrence& occurrence : occurrences) {
    if (!kept.empty() && compare_paths(kept.back().file, occurrence.file) == 0 &&
        kept.back().end_row >= occurrence.start_row) {
      continue;
    }
    kept.push_back(std::move(occurrence));
  }
  return kept;
}

std::uint64_t clone_signature(std::uint64_t token_length, const std::vector<CloneOccurrence>& occurrences) {
  std::uint64_t combined = 0;
  for (const CloneOccurrence& occurrence : occurrences) {
    SipHasher13 hasher;
    hasher.write(occurrence.file);
    hasher.write_byte(0xFF);
    hasher.write_u64_le(occurrence.start_row);
    combined ^= hasher.finish();
  }
  return std::rotl(combined, 1) ^ token_length;
}

}  // namespace ravlet::duplication
