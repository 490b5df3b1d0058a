/*
 * Keeps the changed line ranges of each file under a key made from its canonical path, so a query
 * matches however the path is spelled. Each spelling is resolved through the file system once and
 * cached in `paths_`; `resolve_paths` fills that cache in parallel ahead of queries, and
 * `adopt_resolved_paths` takes over another scope's. Ranges go into a `FileRanges`, which merges
 * those arriving in line order as they come and leaves any others to be sorted and merged by the
 * first query. Because queries write to the mutable caches, const methods still change state.
 */
#include "diff/scope.h"

#include <algorithm>
#include <unordered_set>

#include <oneapi/tbb/parallel_for.h>

#include "platform/paths.h"
#include "util/path_components.h"

namespace ravlet {
namespace {

// Paths compare component by component: repeated separators, a trailing one and "."
// components after the first do not make two paths differ, and on Windows "\" separates like "/".
std::string path_key(std::string_view path) { return join_path_components(path_components(path)); }

// Whether `later`, which starts no earlier than `earlier`, overlaps it or starts right after it.
bool joins(const LineRange& earlier, const LineRange& later) {
  // The subtraction runs only when `later.start` is past `earlier.end`, so it cannot wrap: 3..5
  // joins 6..8, but not 7..8.
  return later.start <= earlier.end || later.start - earlier.end == 1;
}

}  // namespace

DiffScope DiffScope::from_unified_diff(std::string_view text, std::string_view root) {
  return from_file_diffs(parse_unified_diff(text), root);
}

DiffScope DiffScope::from_file_diffs(std::span<const FileDiff> files, std::string_view root) {
  DiffScope scope;
  for (const FileDiff& file : files) {
    std::string path = platform::join_path(root, file.path);
    for (const LineRange& range : file.ranges) scope.add_range(path, range.start, range.end);
  }
  return scope;
}

DiffScope::CachedPath DiffScope::resolve(std::string_view path) {
  Expected<std::string> resolved = platform::canonical_path(path);
  // A path the file system cannot resolve, such as one that no longer exists, is keyed as written.
  std::string canonical = resolved ? std::move(*resolved) : std::string(path);
  std::string key = path_key(canonical);
  return CachedPath{std::move(canonical), std::move(key)};
}

const DiffScope::CachedPath& DiffScope::lookup(std::string_view path) const {
  if (auto hit = paths_.find(path); hit != paths_.end()) return hit->second;
  // References returned here outlive later inserts, because `unordered_map` keeps its nodes in
  // place when it rehashes.
  return paths_.emplace(std::string(path), resolve(path)).first->second;
}

void DiffScope::resolve_paths(std::span<const std::string_view> paths) const {
  std::vector<std::string_view> unknown;
  // `seen` keeps a path named twice from being resolved twice; the views point into the caller's
  // strings and are copied into keys only afterwards.
  std::unordered_set<std::string_view> seen;
  for (std::string_view path : paths) {
    if (!paths_.contains(path) && seen.insert(path).second) unknown.push_back(path);
  }
  std::vector<CachedPath> resolved(unknown.size());
  // `resolve` touches no member, so each task writes only its own slot; `paths_` is filled
  // afterwards, on this thread.
  tbb::parallel_for(std::size_t{0}, unknown.size(),
                    [&](std::size_t index) { resolved[index] = resolve(unknown[index]); });
  for (std::size_t index = 0; index < unknown.size(); ++index) {
    paths_.emplace(std::string(unknown[index]), std::move(resolved[index]));
  }
}

void DiffScope::adopt_resolved_paths(DiffScope&& resolved) {
  // Only paths this scope lacks are moved; those it already has stay in `resolved`.
  paths_.merge(resolved.paths_);
}

void DiffScope::FileRanges::add(LineRange range) {
  if (range.end < range.start) return;
  if (ranges.empty()) {
    ranges.push_back(range);
    return;
  }
  LineRange& last = ranges.back();
  // Ranges that come in line order, as a diff's do, stay in order as they come.
  if (in_line_order && range.start >= last.start && joins(last, range)) {
    last.end = std::max(last.end, range.end);
    return;
  }
  // A range that starts at or before the last one's end clears the flag for good until `in_order`
  // runs; with 10..12 last, adding 4..6 clears it.
  in_line_order = in_line_order && range.start > last.end;
  ranges.push_back(range);
}

const std::vector<LineRange>& DiffScope::FileRanges::in_order() {
  if (in_line_order) return ranges;
  std::sort(ranges.begin(), ranges.end(),
            [](const LineRange& a, const LineRange& b) { return a.start < b.start; });
  // The flag is false only after a second range is pushed, so `ranges` is never empty here.
  // Example: 8..9, 1..3, 4..6 sorts to 1..3, 4..6, 8..9 and merges to 1..6, 8..9.
  std::size_t kept = 0;
  for (std::size_t i = 1; i < ranges.size(); ++i) {
    LineRange& last = ranges[kept];
    if (joins(last, ranges[i])) {
      last.end = std::max(last.end, ranges[i].end);
    } else {
      ranges[++kept] = ranges[i];
    }
  }
  ranges.resize(kept + 1);
  in_line_order = true;
  return ranges;
}

const std::vector<LineRange>* DiffScope::find_ranges(std::string_view path) const {
  auto entry = ranges_.find(lookup(path).key);
  return entry == ranges_.end() ? nullptr : &entry->second.in_order();
}

std::string DiffScope::canonical_path(std::string_view path) const { return lookup(path).canonical; }

void DiffScope::add_range(std::string_view path, std::uint64_t first, std::uint64_t last) {
  const CachedPath& cached = lookup(path);
  auto entry = ranges_.find(cached.key);
  if (entry == ranges_.end()) {
    entry = ranges_.emplace(cached.key, FileRanges{}).first;
    spellings_.emplace(cached.key, cached.canonical);
  }
  entry->second.add(LineRange{first, last});
}

bool DiffScope::touches(std::string_view path, std::uint64_t first, std::uint64_t last) const {
  const std::vector<LineRange>* ranges = find_ranges(path);
  if (ranges == nullptr) return false;
  // In line order and apart, the ranges' ends rise too: the first that ends at `first` or later
  // is the only one that can begin by `last`.
  auto candidate = std::partition_point(ranges->begin(), ranges->end(),
                                        [first](const LineRange& range) { return range.end < first; });
  return candidate != ranges->end() && candidate->start <= last;
}

bool DiffScope::contains_file(std::string_view path) const { return find_ranges(path) != nullptr; }

std::vector<std::string> DiffScope::files() const {
  std::vector<std::string> files;
  files.reserve(ranges_.size());
  // `at` cannot throw: `add_range` and `part` each add a spelling whenever they add a key.
  for (const auto& entry : ranges_) files.push_back(spellings_.at(entry.first));
  return files;
}

DiffScope DiffScope::part(std::span<const std::string> files) const {
  DiffScope part;
  for (const std::string& file : files) {
    // The name is keyed without a file system lookup, so it matches only the canonical names that
    // `files()` returns.
    const std::string key = path_key(file);
    if (auto entry = ranges_.find(key); entry != ranges_.end()) {
      part.ranges_.insert(*entry);
      part.spellings_.emplace(key, file);
    }
  }
  return part;
}

std::span<const LineRange> DiffScope::ranges_of(std::string_view path) const {
  const std::vector<LineRange>* ranges = find_ranges(path);
  if (ranges == nullptr) return {};
  return *ranges;
}

}  // namespace ravlet
