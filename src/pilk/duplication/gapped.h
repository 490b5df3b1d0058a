#pragma once
// Joins repeated runs that follow each other within a few tokens into one longer clone.

#include <cstdint>
#include <utility>
#include <vector>

#include "pilk/duplication/clones.h"

namespace ravlet::duplication {

struct SpanGroup {
  // (start, end) corpus positions, end exclusive; ascending by start, then end.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
  std::uint64_t length = 0;  // tokens per copy, the gap between stitched parts not counted
  friend bool operator==(const SpanGroup&, const SpanGroup&) = default;
};

// With `max_gap` 0 each group is only converted. Otherwise up to 8 passes merge a group whose
// every copy is followed, within `max_gap` tokens in the same file, by a copy of one other group
// with as many copies.
std::vector<SpanGroup> stitch_gapped_clones(const std::vector<RepeatGroup>& groups,
                                            const CorpusPositions& positions, std::uint64_t max_gap);

}  // namespace ravlet::duplication
