#pragma once
// The order in which findings are reported, most pressing first. The caps keep the head of
// each list, so this order decides what a capped report shows. All sorts are stable: findings
// ranked equal keep their detector's order.

#include <vector>

#include "findings/records.h"

namespace ravlet {

// More severe first, then more member modules first.
bool cycle_rank_order(const CycleFinding& a, const CycleFinding& b);
// Surer first; the level is not consulted, every dead-code finding carries the same one.
bool dead_code_rank_order(const DeadCodeFinding& a, const DeadCodeFinding& b);
// More severe first, then the more severe detector level, then the larger metric.
bool smell_rank_order(const SmellFinding& a, const SmellFinding& b);

void sort_cycle_findings(std::vector<CycleFinding>& cycles);
void sort_dead_code_findings(std::vector<DeadCodeFinding>& findings);
void sort_smell_findings(std::vector<SmellFinding>& smells);

}  // namespace ravlet
