/*
 * Turns each repeat group into sorted (start, end) spans. When `max_gap` is positive, passes of a
 * Stitcher then join pairs of groups whose copies follow each other within the gap in one file.
 * Each pass rebuilds a start-position index over the current groups. It looks up every group's
 * partner in parallel, chooses the pairs in group order, and merges them in parallel. Unmerged
 * groups come first in the new list and merged ones after, so a merged group can merge again in a
 * later pass, chaining more than two runs. Passes stop at the first one that merges nothing, or
 * after kMaxPasses.
 */
#include "pilk/duplication/gapped.h"

#include <algorithm>
#include <iterator>

#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

namespace ravlet::duplication {
namespace {

constexpr int kMaxPasses = 8;
constexpr std::size_t kNoGroup = static_cast<std::size_t>(-1);

using Span = std::pair<std::uint64_t, std::uint64_t>;

class Stitcher {
 public:
  Stitcher(const CorpusPositions& positions, std::uint64_t max_gap)
      : positions_(positions), max_gap_(max_gap) {}

  // False when nothing merged, leaving `groups` as it was.
  bool run_pass(std::vector<SpanGroup>& groups) {
    // Group indices change whenever a pass rebuilds the list, so the index must be rebuilt at the
    // start of each pass.
    index_start_positions(groups);
    // A group's partner depends on the groups alone, so all are looked up side by side; which
    // pairs merge is then decided in group order, as one pass over them would.
    std::vector<std::size_t> partners(groups.size(), kNoGroup);
    tbb::parallel_for(std::size_t{0}, groups.size(), [&](std::size_t a) {
      if (!groups[a].spans.empty()) partners[a] = common_partner(groups[a]);
    });
    std::vector<bool> consumed(groups.size(), false);
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t a = 0; a < groups.size(); ++a) {
      if (consumed[a] || groups[a].spans.empty()) continue;
      const std::size_t b = partners[a];
      // A group that is its own partner is skipped. Equal copy counts are required so that every
      // copy can be paired in `merge`.
      if (b == kNoGroup || b == a || consumed[b] || groups[b].spans.size() != groups[a].spans.size()) continue;
      pairs.emplace_back(a, b);
      consumed[a] = true;
      consumed[b] = true;
    }
    if (pairs.empty()) return false;
    std::vector<SpanGroup> merged(pairs.size());
    tbb::parallel_for(std::size_t{0}, pairs.size(), [&](std::size_t k) {
      merged[k] = merge(groups[pairs[k].first], groups[pairs[k].second]);
    });
    std::vector<SpanGroup> next;
    // The old count, minus two per merged pair, plus one per merged group.
    next.reserve(groups.size() - 2 * merged.size() + merged.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
      if (!consumed[i]) next.push_back(std::move(groups[i]));
    }
    for (SpanGroup& group : merged) next.push_back(std::move(group));
    groups = std::move(next);
    return true;
  }

 private:
  bool same_file(std::uint64_t left, std::uint64_t right) const {
    // Positions at or past the corpus end never count as sharing a file.
    return left < positions_.size() && right < positions_.size() && positions_.file_of(left) == positions_.file_of(right);
  }

  // Sorted by start; where copies of several groups start at one position, the later group wins.
  void index_start_positions(const std::vector<SpanGroup>& groups) {
    group_by_start_.clear();
    for (std::size_t g = 0; g < groups.size(); ++g) {
      for (const Span& span : groups[g].spans) group_by_start_.emplace_back(span.first, g);
    }
    tbb::parallel_sort(group_by_start_.begin(), group_by_start_.end());
    auto kept = group_by_start_.begin();
    for (auto entry = group_by_start_.begin(); entry != group_by_start_.end(); ++entry) {
      // Ties on start are sorted by group index, so keeping the last of each run keeps the highest
      // index. For example, (10, 2) and (10, 5) leave (10, 5).
      if (std::next(entry) != group_by_start_.end() && std::next(entry)->first == entry->first) continue;
      *kept++ = *entry;
    }
    group_by_start_.erase(kept, group_by_start_.end());
  }

  std::size_t partner_of(const Span& span) const {
    const auto [start, end] = span;
    if (end >= positions_.size()) return kNoGroup;
    // The inner min keeps `end + max_gap` from overflowing. For example, end 100 with max_gap 5
    // scans starts 100 through 105.
    const std::uint64_t last = std::min<std::uint64_t>(positions_.size() - 1, end + std::min(max_gap_, positions_.size()));
    // The first start at or after `end`, so a run that begins right at the end (gap 0) qualifies.
    auto entry = std::lower_bound(group_by_start_.begin(), group_by_start_.end(), std::pair<std::uint64_t, std::size_t>(end, 0));
    for (; entry != group_by_start_.end() && entry->first <= last; ++entry) {
      // The nearest start in range that lies in the copy's own file decides the partner.
      if (same_file(entry->first, start)) return entry->second;
    }
    return kNoGroup;
  }

  // The one group whose copies follow every copy of `group`, or kNoGroup.
  std::size_t common_partner(const SpanGroup& group) const {
    std::size_t partner = kNoGroup;
    for (const Span& span : group.spans) {
      const std::size_t found = partner_of(span);
      // One copy without a follower rules the whole group out.
      if (found == kNoGroup) return kNoGroup;
      if (partner == kNoGroup) {
        partner = found;
      } else if (found != partner) {
        return kNoGroup;
      }
    }
    return partner;
  }

  SpanGroup merge(const SpanGroup& first, const SpanGroup& second) const {
    SpanGroup merged;
    // Gap tokens are not counted: 40 + 30 gives 70 even if each span covers 73 positions.
    merged.length = first.length + second.length;
    for (const auto& [start, end] : first.spans) {
      // `second.spans` ascend by start: the first copy that may follow is found by bisection.
      auto candidate = std::lower_bound(second.spans.begin(), second.spans.end(), Span(end, 0));
      // The lower bound guarantees `candidate->first >= end`, so the subtraction cannot wrap. A
      // copy with no same-file follower within the gap adds no span.
      for (; candidate != second.spans.end() && candidate->first - end <= max_gap_; ++candidate) {
        if (same_file(candidate->first, start)) {
          merged.spans.emplace_back(start, candidate->second);
          break;
        }
      }
    }
    // Restores the ascending order that SpanGroup requires and that bisection in later merges
    // relies on.
    std::sort(merged.spans.begin(), merged.spans.end());
    return merged;
  }

  const CorpusPositions& positions_;
  std::uint64_t max_gap_;
  std::vector<std::pair<std::uint64_t, std::size_t>> group_by_start_;
};

}  // namespace

std::vector<SpanGroup> stitch_gapped_clones(const std::vector<RepeatGroup>& groups,
                                            const CorpusPositions& positions, std::uint64_t max_gap) {
  std::vector<SpanGroup> spans;
  spans.reserve(groups.size());
  for (const RepeatGroup& group : groups) {
    SpanGroup converted;
    converted.length = group.length;
    converted.spans.reserve(group.starts.size());
    // Ends are exclusive. The starts arrive in suffix-array order, hence the sort that follows.
    for (std::uint64_t start : group.starts) converted.spans.emplace_back(start, start + group.length);
    std::sort(converted.spans.begin(), converted.spans.end());
    spans.push_back(std::move(converted));
  }
  // With no gap allowed, the converted groups are returned unstitched.
  if (max_gap == 0) return spans;

  Stitcher stitcher(positions, max_gap);
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    if (!stitcher.run_pass(spans)) break;
  }
  return spans;
}

}  // namespace ravlet::duplication
