/*
 * Defines the ranking comparators for cycles, dead code and smells and the stable sorts that apply
 * them; in each comparator the lower numeric level or confidence value comes first.
 */
#include "reporter/ranking.h"

#include <algorithm>

namespace ravlet {
namespace {

constexpr int severity(ActionLevel level) { return static_cast<int>(level); }

}  // namespace

bool cycle_rank_order(const CycleFinding& a, const CycleFinding& b) {
  if (a.action != b.action) return severity(a.action) < severity(b.action);
  return a.modules.size() > b.modules.size();
}

bool dead_code_rank_order(const DeadCodeFinding& a, const DeadCodeFinding& b) {
  // Only confidence decides, so equal confidences keep the detector's order under the stable sort.
  return static_cast<int>(a.confidence) < static_cast<int>(b.confidence);
}

bool smell_rank_order(const SmellFinding& a, const SmellFinding& b) {
  if (a.action != b.action) return severity(a.action) < severity(b.action);
  if (a.base_level != b.base_level) return severity(a.base_level) < severity(b.base_level);
  // Reached only when both levels match; the larger metric then ranks first.
  return a.metric > b.metric;
}

void sort_cycle_findings(std::vector<CycleFinding>& cycles) {
  std::stable_sort(cycles.begin(), cycles.end(), cycle_rank_order);
}

void sort_dead_code_findings(std::vector<DeadCodeFinding>& findings) {
  std::stable_sort(findings.begin(), findings.end(), dead_code_rank_order);
}

void sort_smell_findings(std::vector<SmellFinding>& smells) {
  std::stable_sort(smells.begin(), smells.end(), smell_rank_order);
}

}  // namespace ravlet
