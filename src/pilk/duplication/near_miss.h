#pragma once
// Functions that copy each other up to a consistent renaming of names and literal values.

#include <cstdint>
#include <vector>

#include "findings/records.h"
#include "spine/parser/source_file.h"

namespace ravlet::duplication {

// One advisory group per set of such functions that are not all exact copies, in order of the
// group's first function. Functions of fewer than `threshold` tokens never take part.
std::vector<CloneGroup> detect_near_miss_clones(const std::vector<const SourceFile*>& files, std::uint64_t threshold);

}  // namespace ravlet::duplication
