#pragma once
// Clone groups of one language: repeated token runs, stitched, mapped to lines, with copies
// that overlap inside one file and groups already taken left out.

#include <cstdint>
#include <span>
#include <vector>

#include "config/config.h"
#include "findings/records.h"
#include "pilk/duplication/gapped.h"
#include "spine/parser/source_file.h"

namespace ravlet::platform {
class WordArrayPool;
}  // namespace ravlet::platform

namespace ravlet::duplication {

// Token groups first, then (with `near_miss` on) the consistent-rename groups. Not ranked. The
// large arrays of the token search come from `word_arrays` when given, and go back there.
std::vector<CloneGroup> detect_token_clones(const std::vector<const SourceFile*>& files, const Duplication& settings,
                                            platform::WordArrayPool* word_arrays);

// Each copy ends on the last line that holds its code: a last token that opens a block (a
// definition, a branch, a loop) counts only for the line it starts on. `reach_rows`, when given,
// receives per occurrence the last row of the last token's whole node. Spans that do not map to
// tokens of a file are left out.
std::vector<CloneOccurrence> spans_to_occurrences(const SpanGroup& group, const std::vector<const SourceFile*>& files,
                                                  const CorpusPositions& positions,
                                                  std::vector<std::uint64_t>* reach_rows = nullptr);

// Sorts, then drops each copy that starts on or before the last line of the copy kept before it
// in the same file. That last line is the copy's entry of `reach_rows` when one is given (one
// per occurrence), else its `end_row`.
std::vector<CloneOccurrence> merge_overlapping_occurrences(std::vector<CloneOccurrence> occurrences,
                                                           std::span<const std::uint64_t> reach_rows = {});

// Stable: by path, component by component, then by start row.
void sort_occurrences(std::vector<CloneOccurrence>& occurrences);

// Equal for groups with the same token length and the same (file, start row) pairs.
std::uint64_t clone_signature(std::uint64_t token_length, const std::vector<CloneOccurrence>& occurrences);

}  // namespace ravlet::duplication
