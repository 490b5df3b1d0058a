/*
 * Finds groups of repeated code across the files of one language and turns them into clone groups
 * with file and row ranges. A suffix-array search over the whole token corpus yields repeated
 * runs, which are stitched across small gaps. A near-miss search runs at the same time on the same
 * file facts. Each group's spans are then mapped to per-file occurrences, copies that overlap
 * within a file are merged away, and a signature and content digest are computed in parallel into
 * per-index slots. A final sequential pass keeps token groups before near-miss groups and drops
 * any signature already taken, so the output order follows the input order.
 */
#include "pilk/duplication/token_clones.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <numeric>
#include <unordered_set>

#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include "pilk/duplication/near_miss.h"
#include "platform/memory.h"
#include "util/path_order.h"
#include "util/siphash.h"

namespace ravlet::duplication {
namespace {

// One group after its copies are mapped and merged; the signature stays 0 unless at least two
// copies remain.
struct Candidate {
  std::vector<CloneOccurrence> occurrences;  // sorted, overlapping copies dropped
  std::uint64_t signature = 0;
  std::uint64_t content_digest = 0;
};

// Definitions, branches, loops, try and with (classes 0 to 6) carry the rows of their whole block.
constexpr std::uint8_t kLastBlockClass = 6;

// Merging comes before the signature so the signature covers only the copies that will be
// reported; with fewer than two copies the signature stays 0, and take_group drops the candidate
// anyway.
Candidate prepare(std::vector<CloneOccurrence> occurrences, std::uint64_t token_length,
                  std::span<const std::uint64_t> reach_rows = {}) {
  Candidate candidate{merge_overlapping_occurrences(std::move(occurrences), reach_rows)};
  if (candidate.occurrences.size() >= 2) candidate.signature = clone_signature(token_length, candidate.occurrences);
  return candidate;
}

// Paths compare through compare_paths, and only copies in the same file fall back to start row, so
// all copies of one file sit next to each other once sorted.
bool occurs_before(const CloneOccurrence& left, const CloneOccurrence& right) {
  const std::strong_ordering by_path = compare_paths(left.file, right.file);
  if (by_path != 0) return by_path < 0;
  return left.start_row < right.start_row;
}

// The token values of each copy, the stitched gaps included; copies that hold the same values
// count once, so the digest does not depend on where the copies lie or how many there are.
std::uint64_t digest_copies(const SpanGroup& group, const std::vector<const SourceFile*>& files,
                            const CorpusPositions& positions) {
  std::vector<std::uint64_t> copies;
  copies.reserve(group.spans.size());
  for (const auto& [start, end] : group.spans) {
    // Empty spans, and spans whose start does not map into a known file, are skipped rather than
    // hashed.
    if (end <= start) continue;
    const std::uint32_t file = positions.file_of(start);
    if (file == TokenPosition::kNoFile || file >= files.size()) continue;
    const std::vector<std::uint64_t>& values = files[file]->facts->token_hashes;
    const std::uint64_t from = positions.index_in_file(start, file);
    // The check is written as a subtraction so that from plus the span length cannot overflow; a
    // span that runs past the file's token hashes is skipped.
    if (from > values.size() || end - start > values.size() - from) continue;
    SipHasher13 hasher;
    for (std::uint64_t index = from; index < from + (end - start); ++index) hasher.write_u64_le(values[index]);
    copies.push_back(hasher.finish());
  }
  // Sorting and removing duplicates before the final hash makes the digest independent of copy
  // order and count: copies hashing to A, B, A give the same digest as B, A.
  std::sort(copies.begin(), copies.end());
  copies.erase(std::unique(copies.begin(), copies.end()), copies.end());
  SipHasher13 hasher;
  for (std::uint64_t copy : copies) hasher.write_u64_le(copy);
  return hasher.finish();
}

// Keeps the group unless it has fewer than two copies left or repeats a group already taken.
void take_group(Candidate candidate, std::uint64_t token_length, std::optional<std::string> hint,
                std::unordered_set<std::uint64_t>& seen, std::vector<CloneGroup>& result) {
  if (candidate.occurrences.size() < 2) return;
  // The signature set is shared by token and near-miss groups, so a later group with the same
  // token length and (file, start row) pairs as a kept group is dropped.
  if (!seen.insert(candidate.signature).second) return;
  result.push_back({ActionLevel::advisory, token_length, std::move(candidate.occurrences), std::move(hint),
                    candidate.content_digest});
}

}  // namespace

std::vector<CloneGroup> detect_token_clones(const std::vector<const SourceFile*>& files, const Duplication& settings,
                                            platform::WordArrayPool* word_arrays) {
  std::vector<SpanGroup> span_groups;
  CorpusPositions positions;
  std::vector<CloneGroup> near_miss_groups;
  // The near-miss search reads only the facts, so it runs beside the suffix-array search.
  tbb::parallel_invoke(
      [&] {
        TokenCorpus corpus = build_token_corpus(files, word_arrays);
        const std::vector<RepeatGroup> repeats = find_repeated_token_runs(corpus, settings.threshold, word_arrays);
        // The corpus ids are needed only by the repeat search, so they go back to the pool before
        // stitching, while positions are kept for the mapping step that follows.
        platform::give_back_word_array(word_arrays, std::move(corpus.ids));
        positions = std::move(corpus.positions);
        span_groups = stitch_gapped_clones(repeats, positions, settings.max_gap);
      },
      [&] {
        if (settings.near_miss) near_miss_groups = detect_near_miss_clones(files, settings.threshold);
      });

  // Each group's copies are mapped and sorted on their own; which groups are kept is decided in
  // order afterwards, so the result does not depend on the threads.
  std::vector<Candidate> token_candidates(span_groups.size());
  std::vector<Candidate> near_miss_candidates(near_miss_groups.size());
  tbb::parallel_invoke(
      [&] {
        // Each index writes only its own slot, so the loop needs no locking.
        tbb::parallel_for(std::size_t{0}, span_groups.size(), [&](std::size_t index) {
          const SpanGroup& group = span_groups[index];
          // Which copies overlap is still judged by the rows their tokens' nodes cover.
          std::vector<std::uint64_t> reach_rows;
          std::vector<CloneOccurrence> occurrences = spans_to_occurrences(group, files, positions, &reach_rows);
          token_candidates[index] = prepare(std::move(occurrences), group.length, reach_rows);
          // The digest is computed only for groups that can pass take_group's two-copy check.
          if (token_candidates[index].occurrences.size() >= 2) {
            token_candidates[index].content_digest = digest_copies(group, files, positions);
          }
        });
      },
      [&] {
        tbb::parallel_for(std::size_t{0}, near_miss_groups.size(), [&](std::size_t index) {
          CloneGroup& group = near_miss_groups[index];
          // No reach rows are passed, so near-miss copies are merged by their end_row alone; the
          // occurrences are moved out, leaving the group holding its length and hint for the final
          // pass.
          near_miss_candidates[index] = prepare(std::move(group.occurrences), group.token_length);
          near_miss_candidates[index].content_digest = group.content_digest;
        });
      });

  std::unordered_set<std::uint64_t> seen;
  std::vector<CloneGroup> result;
  // Token groups are taken first, so when a near-miss group repeats a token group's signature, the
  // token group is the one kept.
  for (std::size_t index = 0; index < span_groups.size(); ++index) {
    take_group(std::move(token_candidates[index]), span_groups[index].length, std::nullopt, seen, result);
  }
  for (std::size_t index = 0; index < near_miss_groups.size(); ++index) {
    CloneGroup& group = near_miss_groups[index];
    take_group(std::move(near_miss_candidates[index]), group.token_length, std::move(group.hint), seen, result);
  }
  return result;
}

std::vector<CloneOccurrence> spans_to_occurrences(const SpanGroup& group, const std::vector<const SourceFile*>& files,
                                                  const CorpusPositions& positions,
                                                  std::vector<std::uint64_t>* reach_rows) {
  std::vector<CloneOccurrence> occurrences;
  occurrences.reserve(group.spans.size());
  if (reach_rows != nullptr) reach_rows->clear();
  for (const auto& [start, end] : group.spans) {
    // A span is half-open, so its last token sits at end - 1; an end of 0 maps to 0 instead of
    // wrapping around.
    const std::uint64_t last = end == 0 ? 0 : end - 1;
    if (start >= positions.size() || last >= positions.size()) continue;
    const TokenPosition first_token = positions.at(start);
    const TokenPosition last_token = positions.at(last);
    if (first_token.file == TokenPosition::kNoFile || last_token.file == TokenPosition::kNoFile) continue;
    if (first_token.file >= files.size() || last_token.file >= files.size()) continue;
    // The class table and in-file index come from the last token's file, while the occurrence's
    // path comes from the first token's file.
    const std::vector<std::uint8_t>& classes = files[last_token.file]->facts->token_classes;
    const std::uint64_t last_index = positions.index_in_file(last, last_token.file);
    // Example: a copy whose last token is a loop header on row 40, with the loop's body ending on
    // row 55, ends at row 40, while reach_rows records 55.
    const bool opens_block = last_index < classes.size() && classes[last_index] <= kLastBlockClass;
    occurrences.push_back(
        {files[first_token.file]->path, first_token.start_row, opens_block ? last_token.start_row : last_token.end_row});
    if (reach_rows != nullptr) reach_rows->push_back(last_token.end_row);
  }
  return occurrences;
}

void sort_occurrences(std::vector<CloneOccurrence>& occurrences) {
  std::stable_sort(occurrences.begin(), occurrences.end(), occurs_before);
}

std::vector<CloneOccurrence> merge_overlapping_occurrences(std::vector<CloneOccurrence> occurrences,
                                                           std::span<const std::uint64_t> reach_rows) {
  assert(reach_rows.empty() || reach_rows.size() == occurrences.size());
  auto reach_of = [&](std::size_t index) {
    return reach_rows.empty() ? occurrences[index].end_row : reach_rows[index];
  };
  // Sorting indices instead of the occurrences themselves keeps each occurrence paired with its
  // reach row.
  std::vector<std::size_t> order(occurrences.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t left, std::size_t right) {
    return occurs_before(occurrences[left], occurrences[right]);
  });
  std::vector<CloneOccurrence> kept;
  kept.reserve(occurrences.size());
  // Only kept copies update kept_reach. Example: a kept copy reaches row 25, so the next copy in
  // the same file starting at row 22 is dropped and one starting at row 26 is kept; a copy in
  // another file is always kept.
  std::uint64_t kept_reach = 0;
  for (std::size_t index : order) {
    CloneOccurrence& occurrence = occurrences[index];
    if (!kept.empty() && compare_paths(kept.back().file, occurrence.file) == 0 && kept_reach >= occurrence.start_row) {
      continue;
    }
    kept_reach = reach_of(index);
    kept.push_back(std::move(occurrence));
  }
  return kept;
}

std::uint64_t clone_signature(std::uint64_t token_length, const std::vector<CloneOccurrence>& occurrences) {
  // Per-copy hashes are combined with XOR, so the signature does not depend on the order of the
  // occurrences.
  std::uint64_t combined = 0;
  for (const CloneOccurrence& occurrence : occurrences) {
    SipHasher13 hasher;
    hasher.write(occurrence.file);
    // The separator byte marks where the path ends and the row begins in the hashed stream.
    hasher.write_byte(0xFF);
    hasher.write_u64_le(occurrence.start_row);
    combined ^= hasher.finish();
  }
  // The token length is folded in last, so the same copies at a different token length give a
  // different signature.
  return std::rotl(combined, 1) ^ token_length;
}

}  // namespace ravlet::duplication
