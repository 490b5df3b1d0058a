#include "reporter/report.h"

#include "reporter/legend.h"

namespace ravlet {

std::string_view scan_mode_name(ScanMode mode) { return mode == ScanMode::full ? "full" : "diff"; }

SmellTotals count_smell_kinds(const std::vector<SmellFinding>& smells) {
  SmellTotals totals;
  for (const SmellFinding& smell : smells) ++totals[std::string(smell_kind_name(smell.kind))];
  return totals;
}

void recount_totals(AnalysisReport& report) {
  ScanMeta& meta = report.meta;
  meta.cycles_total = report.cycles.size();
  meta.dead_code_total = report.dead_code.size();
  meta.duplication_total = report.duplication.size();
  meta.boundaries_total = report.boundaries.size();
  meta.smells_total = report.smells.size();
  meta.smell_totals = count_smell_kinds(report.smells);
}

void rebuild_legend(AnalysisReport& report) { report.meta.legend = build_legend(report); }

}  // namespace ravlet
