/*
 * Builds `AnalysisReport` values made only of dead-code findings. `dead` makes one finding,
 * `report_of` and `report_named` wrap findings or plain names into a report, and `symbols` reads
 * the names back in report order.
 */
#pragma once
// Small reports of dead-code findings, the simplest findings the gate can be shown.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "reporter/scan_report.h"

namespace ravlet::mcp::gate_reports {

// Module and file are fixed as "m" and "m.py", so two findings from this helper differ only by
// symbol and line.
inline DeadCodeFinding dead(std::string symbol, std::uint64_t line = 1) {
  DeadCodeFinding finding;
  finding.module = "m";
  finding.symbol = std::move(symbol);
  finding.file = "m.py";
  finding.line = line;
  return finding;
}

inline AnalysisReport report_of(std::vector<DeadCodeFinding> findings) {
  AnalysisReport report;
  report.dead_code = std::move(findings);
  return report;
}

inline AnalysisReport report_named(const std::vector<std::string>& names) {
  AnalysisReport report;
  for (const std::string& name : names) report.dead_code.push_back(dead(name));
  return report;
}

inline std::vector<std::string> symbols(const AnalysisReport& report) {
  std::vector<std::string> out;
  for (const DeadCodeFinding& finding : report.dead_code) out.push_back(finding.symbol);
  return out;
}

}  // namespace ravlet::mcp::gate_reports
