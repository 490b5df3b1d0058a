/*
 * Builds small findings of each kind with fixed defaults for file, line, module, message and
 * threshold, so tests set only what they examine and read the rest from the expected output.
 */
#pragma once
// Small hand-built findings for the reporter tests.

#include <string>
#include <vector>

#include "findings/records.h"
#include "reporter/narrowing.h"
#include "reporter/scan_report.h"

namespace ravlet::report_fixtures {

// Members in the order the search finished them, which is not the order of the imports.
inline CycleFinding three_module_cycle() {
  CycleFinding cycle;
  cycle.action = ActionLevel::warning;
  cycle.modules = {"app.y", "app.x", "app.core"};
  cycle.edges = {{"app.y", "app.core", "./app/y.py", 1},
                 {"app.x", "app.y", "./app/x.py", 3},
                 {"app.core", "app.x", "./app/core.py", 2}};
  return cycle;
}

inline CycleFinding cycle_of(ActionLevel action, std::vector<std::string> modules, std::string file = "./m.py") {
  CycleFinding cycle;
  cycle.action = action;
  cycle.modules = std::move(modules);
  for (std::size_t i = 0; i < cycle.modules.size(); ++i) {
    cycle.edges.push_back({cycle.modules[i], cycle.modules[(i + 1) % cycle.modules.size()], file, i + 1});
  }
  return cycle;
}

// The module is always "m"; tests that need other modules must set it afterwards.
inline DeadCodeFinding dead_code_of(std::string symbol, Confidence confidence, std::string file = "./m.py",
                                    std::uint64_t line = 1) {
  DeadCodeFinding finding;
  finding.module = "m";
  finding.symbol = std::move(symbol);
  finding.confidence = confidence;
  finding.file = std::move(file);
  finding.line = line;
  return finding;
}

inline SmellFinding smell_of(SmellKind kind, ActionLevel action, std::uint32_t metric, std::string symbol = "f",
                             std::string file = "./m.py") {
  SmellFinding smell = SmellFinding::make(kind, "too much", file, 1, symbol, action, metric, 10);
  return smell;
}

// Each occurrence spans ten rows and the next starts twenty rows later, so two files give rows 1
// to 10 and 21 to 30; the file strings are moved out of the by-value vector.
inline CloneGroup clone_of(std::vector<std::string> files, std::uint64_t token_length = 60) {
  CloneGroup group;
  group.token_length = token_length;
  std::uint64_t row = 1;
  for (std::string& file : files) {
    group.occurrences.push_back({std::move(file), row, row + 9});
    row += 20;
  }
  return group;
}

inline BoundaryViolation violation_of(std::string file, std::string from_module = "app.domain.service",
                                      std::string to_module = "app.web.views") {
  BoundaryViolation violation;
  violation.from_module = std::move(from_module);
  violation.to_module = std::move(to_module);
  violation.file = std::move(file);
  violation.line = 2;
  violation.rule = "app.domain -x-> app.web";
  return violation;
}

// Totals and legend as the pipeline leaves them for the lists as they stand.
inline void settle(AnalysisReport& report) { finish_narrowing(report); }

}  // namespace ravlet::report_fixtures
