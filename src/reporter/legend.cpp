/*
 * Builds the legend of explanations for the categories a report actually holds: one per non-empty
 * pillar other than smells, in a fixed order, then one for each distinct smell kind.
 */
#include "reporter/legend.h"

#include <bitset>
#include <cassert>
#include <string_view>
#include <utility>

#include "reporter/scan_report.h"

namespace ravlet {
namespace {

void append_explanation(std::vector<Explanation>& legend, std::string_view term) {
  auto explanation = explanation_for_term(term);
  // Every term passed in is required to have an explanation.
  assert(explanation.has_value());
  legend.push_back(std::move(*explanation));
}

}  // namespace

std::vector<Explanation> build_legend(const AnalysisReport& report) {
  std::vector<Explanation> legend;
  if (!report.duplication.empty()) append_explanation(legend, "duplication");
  if (!report.dead_code.empty()) append_explanation(legend, "dead_code");
  if (!report.cycles.empty()) append_explanation(legend, "cycles");
  if (!report.boundaries.empty()) append_explanation(legend, "boundaries");

  // One bit per smell kind records which kinds already have an entry, so each kind is explained
  // only once.
  std::bitset<kSmellKindCount> seen;
  for (const SmellFinding& smell : report.smells) {
    auto index = static_cast<std::size_t>(smell.kind);
    if (seen.test(index)) continue;
    seen.set(index);
    append_explanation(legend, smell_kind_name(smell.kind));
  }
  return legend;
}

}  // namespace ravlet
