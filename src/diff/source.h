#pragma once
// The diff options of a scan, turned into a scope before the scan runs.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diff/scope.h"
#include "findings/diagnostic.h"

namespace ravlet {

class GitTimeBudget;

// A scope and no issue, one issue and no scope, or neither when no diff option was given; or a
// scope and a notice, when a diff names files and none of them is in the scanned tree.
struct DiffLoad {
  std::vector<Diagnostic> issues;
  std::optional<DiffScope> scope;
};

// `diff` (the working tree against HEAD, asked of Git afresh within `git_time`: the command line
// keeps nothing between scans) wins over `diff_from` (a unified diff file, or standard input for
// "-"), whose files are placed as Git means them: from the top of the repository the root lies in,
// or from the root for `git diff --relative` output. Never fails: an unusable diff becomes a
// diagnostic of stage diff.
DiffLoad load_diff_source(std::string_view root, bool diff, const std::optional<std::string>& diff_from,
                          GitTimeBudget& git_time);

}  // namespace ravlet
