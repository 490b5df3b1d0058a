#pragma once
// Reading the changed lines out of a Git-style unified diff.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravlet {

// Lines counted from 1, both ends inclusive.
struct LineRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;

  friend bool operator==(const LineRange&, const LineRange&) = default;
};

// One file with added or changed lines: its path as the diff names it, without the prefix the
// diff puts before every new name ("b/", another one Git was told to use, or none), and the
// new-file lines its hunks add, in order. Context lines are not among them,
// so a diff with context names the same lines as one without; a hunk header with no lines
// under it stands for the whole range it gives.
struct FileDiff {
  std::string path;
  std::vector<LineRange> ranges;
  // `path` without its first folder, where the diff cannot tell whether that folder is a prefix:
  // both sides name the file alike, as the same prefix on each side (`--src-prefix=x/
  // --dst-prefix=x/`, or "a/" twice) or none (`--no-prefix`) writes it. Whoever places the diff's
  // files takes it where `path` names no file and it names one.
  std::optional<std::string> without_first_folder{};

  friend bool operator==(const FileDiff&, const FileDiff&) = default;
};

// A number as Git writes one in its output: decimal digits only, no sign; nothing when the text
// is empty, holds anything else or does not fit.
std::optional<std::uint64_t> parse_decimal(std::string_view text);

// A name as a diff writes it: C-style quoted where it holds unusual bytes, else as it is.
std::string unquoted_diff_name(std::string_view name);

// Never fails: what it does not understand it skips. Files are recognised only after a
// "diff --git " header; deleted files and sections without a "+++ " line give no record.
std::vector<FileDiff> parse_unified_diff(std::string_view text);

}  // namespace ravlet
