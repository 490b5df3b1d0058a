#pragma once
// Changed line ranges per file, looked up by the file's canonical path so that a finding's
// path matches however it is spelled.

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "diff/parse.h"

namespace ravlet {

// The range that covers every line of a file.
inline constexpr LineRange kWholeFile{1, std::numeric_limits<std::uint64_t>::max()};

// Built once, then queried. Queries fill a path cache and order the ranges added since the last
// one, so a scope is used by one thread at a time.
class DiffScope {
 public:
  // Every file of the diff with at least one changed line, its path joined onto `root`.
  static DiffScope from_unified_diff(std::string_view text, std::string_view root);
  static DiffScope from_file_diffs(std::span<const FileDiff> files, std::string_view root);

  // Adds the lines first..last to the file's; a range whose last line comes before its first
  // adds none, though the file then has an entry.
  void add_range(std::string_view path, std::uint64_t first, std::uint64_t last);

  // Whether a stored range of the file overlaps the closed interval first..last.
  bool touches(std::string_view path, std::uint64_t first, std::uint64_t last) const;
  bool contains_file(std::string_view path) const;

  // Absolute with links resolved; the path itself when the file system cannot say.
  std::string canonical_path(std::string_view path) const;

  // Resolves the paths not yet looked up, side by side, ahead of the queries about them: each
  // resolution asks the file system about every component, and a report names hundreds of files.
  void resolve_paths(std::span<const std::string_view> paths) const;

  // Takes over the paths `resolved` has looked up that this scope has not.
  void adopt_resolved_paths(DiffScope&& resolved);

  // The file's lines as ranges in line order, those that overlap or meet made one; empty when it
  // has none.
  std::span<const LineRange> ranges_of(std::string_view path) const;
  std::size_t file_count() const { return ranges_.size(); }

  // Each file once, by its canonical path in the platform's spelling, in no particular order.
  std::vector<std::string> files() const;
  // The ranges of `files`, named as `files` names them, and of no other file.
  DiffScope part(std::span<const std::string> files) const;

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  struct CachedPath {
    std::string canonical;
    std::string key;  // the canonical path with its separators normalised, for `ranges_`
  };
  using TextMap = std::unordered_map<std::string, CachedPath, TextHash, std::equal_to<>>;
  // A file's ranges, kept as they come and put in line order by the first query after them: a
  // report asks about each of its findings, and a diff adds a range per changed run of lines,
  // so that a query must cost a search, not a pass over the file's ranges.
  struct FileRanges {
    std::vector<LineRange> ranges;
    bool in_line_order = true;  // sorted, none overlapping or meeting another
    void add(LineRange range);
    const std::vector<LineRange>& in_order();
  };

  static CachedPath resolve(std::string_view path);
  const CachedPath& lookup(std::string_view path) const;
  const std::vector<LineRange>* find_ranges(std::string_view path) const;

  mutable std::unordered_map<std::string, FileRanges, TextHash, std::equal_to<>> ranges_;
  // The canonical path each key of `ranges_` was first added under: a key's separators are "/"
  // on every platform, and a folder taken from it must be spelled as the platform spells paths.
  std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> spellings_;
  mutable TextMap paths_;
};

}  // namespace ravlet
