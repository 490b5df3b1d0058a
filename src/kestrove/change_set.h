#pragma once
// Which files changed, the repository they belong to, and whether some change alone forces
// the whole test suite.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace ravlet {

class GitTimeBudget;

struct ChangeSet {
  std::string root;  // the Git top level, as Git prints it
  std::vector<std::string> changed_files;
  std::vector<std::string> reasons;  // sorted by bytes, each once
};

// With `changed_file_paths` Git is only asked for the top level. Git's runs take their time from
// `git_time`.
Expected<ChangeSet> resolve_change_set(const std::string& root, const std::optional<std::string>& base, bool staged,
                                       const std::vector<std::string>& changed_file_paths, GitTimeBudget& git_time);

// Relative paths name files below the top level; canonical when the file exists.
std::string join_changed_paths(std::string_view top_level, std::string_view path);

// A reason when the file is a manifest, fixture or runner set-up that every test may depend on.
std::optional<std::string_view> manifest_change_reason(std::string_view path);

// Sorts by bytes and drops repeats.
void sort_unique_reasons(std::vector<std::string>& reasons);

}  // namespace ravlet
