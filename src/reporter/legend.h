#pragma once

#include <vector>

#include "findings/explanation.h"

namespace ravlet {

struct AnalysisReport;

// The explanations of exactly the categories the report holds: the non-empty pillars in the
// order duplication, dead code, cycles, boundaries, then each smell kind once, in order of
// first appearance. The smells pillar itself never appears.
std::vector<Explanation> build_legend(const AnalysisReport& report);

}  // namespace ravlet
