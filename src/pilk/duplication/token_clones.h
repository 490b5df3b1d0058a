#pragma once
// Clone groups of one language: repeated token runs, stitched, mapped to lines, with copies
// that overlap inside one file and groups already taken left out.

#include <cstdint>
#include <vector>

#include "config/config.h"
#include "findings/records.h"
#include "pilk/duplication/gapped.h"
#include "spine/parser/source_file.h"

namespace ravlet::duplication {

// Token groups first, then (with `near_miss` on) the consistent-rename groups. Not ranked.
std::vector<CloneGroup> detect_token_clones(const std::vector<const SourceFile*>& files, const Duplication& settings);

// Spans that do not map to tokens of a file are left out.
std::vector<CloneOccurrence> spans_to_occurrences(const SpanGroup& group, const std::vector<const SourceFile*>& files,
                                                  const CorpusPositions& positions);

// Sorts, then drops each copy that starts on or before the last line of the copy kept before it
// in the same file.
std::vector<CloneOccurrence> merge_overlapping_occurrences(std::vector<CloneOccurrence> occurrences);

// Stable: by path, component by component, then by start row.
void sort_occurrences(std::vector<CloneOccurrence>& occurrences);

// Equal for groups with the same token length and the same (file, start row) pairs.
std::uint64_t clone_signature(std::uint64_t token_length, const std::vector<CloneOccurrence>& occurrences);

}  // namespace ravlet::duplication
