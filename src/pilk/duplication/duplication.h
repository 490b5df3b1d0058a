#pragma once
// Repeated runs of structural tokens across the parsed files, grouped into clone groups.

#include <string>
#include <vector>

#include "config/config.h"
#include "findings/records.h"
#include "spine/parser/source_file.h"
#include "util/rooted_globs.h"

namespace ravlet {

namespace platform {
class WordArrayPool;
}  // namespace platform

// Ranked: the more severe level first, then token length times occurrences, larger first.
// Empty when the threshold is 0 or there are no files. Only reads its inputs. `exclude` is the
// section's `exclude` list, compiled when the configuration loaded. `word_arrays`: the large
// arrays that the agent server keeps from scan to scan; none for a scan that is the last.
std::vector<CloneGroup> detect_duplication(const std::vector<SourceFile>& files, const Duplication& settings,
                                           const RootedGlobs& exclude, platform::WordArrayPool* word_arrays);

// One list per language present, by language value; each keeps its input order.
std::vector<std::vector<const SourceFile*>> group_files_by_language(const std::vector<const SourceFile*>& files);

// Stable: level ascending, then occurrences times token length descending.
void rank_clone_groups(std::vector<CloneGroup>& groups);

}  // namespace ravlet
