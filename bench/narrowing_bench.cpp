// What an agent's scan does with a finished report, on a real tree: every finding's identity for
// the metrics, read from the typed findings, and the narrowing's closing step; and what narrowing
// to a diff costs against sorting the findings, when the diff changed the first line of every
// smell and dead-code finding, each a range of its own (as a diff of every `def` line is; see
// narrowing_project.py).
//
//   narrowing_bench <root> [rounds]
// Scans the root once, then times each step on fresh copies of the report and prints the
// minimum and median milliseconds. Figures are recorded in bench/README.md.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/core.h>
#include "diff/scope.h"
#include "platform/clock.h"
#include "reporter/diff_filter.h"
#include "reporter/narrowing.h"
#include "reporter/ranking.h"
#include "reporter/report_walk.h"
#include "scanned_root.h"

namespace {

using namespace ravlet;

// Each round runs `step` on its own copy of the report; copying is not timed.
void time_step(const char* name, const AnalysisReport& report, int rounds,
               const std::function<std::size_t(AnalysisReport&)>& step) {
  std::vector<double> ms;
  std::size_t seen = 0;
  for (int round = 0; round < rounds; ++round) {
    AnalysisReport copy = report;
    const auto start = platform::MonotonicClock::now();
    seen = step(copy);
    ms.push_back(platform::elapsed_ms(start));
  }
  std::sort(ms.begin(), ms.end());
  fmt::print("{:<44} min {:>7.3f} ms  median {:>7.3f} ms  ({} identities)\n", name, ms.front(), ms[ms.size() / 2], seen);
}

// A line of every smell and dead-code finding changed, and nothing around it.
DiffScope every_first_line_changed(const AnalysisReport& report) {
  DiffScope scope;
  for (const SmellFinding& smell : report.smells) scope.add_range(smell.file, smell.line, smell.line);
  for (const DeadCodeFinding& finding : report.dead_code) scope.add_range(finding.file, finding.line, finding.line);
  return scope;
}

std::size_t identity_count(const IdentitiesByPillar& identities) {
  std::size_t count = 0;
  for (const auto& [pillar, list] : identities) count += list.size();
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  int exit_code = 0;
  std::optional<bench::ScannedRoot> scanned = bench::scan_root_from_args(argc, argv, exit_code);
  if (!scanned) return exit_code;
  const AnalysisReport& report = scanned->report;
  const int rounds = scanned->rounds;

  time_step("identities from the typed findings", report, rounds,
            [](AnalysisReport& copy) { return identity_count(take_finding_identities(copy)); });
  time_step("closing step (totals, legend), no caps", report, rounds, [](AnalysisReport& copy) {
    finish_narrowing(copy);
    return std::size_t{0};
  });
  time_step("sorting the smells", report, rounds, [](AnalysisReport& copy) {
    sort_smell_findings(copy.smells);
    return std::size_t{0};
  });
  // Built once, its paths resolved by the first round, as a scan's scope is before the filter.
  const DiffScope scope = every_first_line_changed(report);
  time_step("narrowing to every first line changed", report, rounds, [&scope](AnalysisReport& copy) {
    filter_report_by_diff(copy, scope, copy.module_files);
    return std::size_t{0};
  });
  return 0;
}
