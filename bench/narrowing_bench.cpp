// What an agent's scan does with a finished report, on a real tree: every finding's identity for
// the metrics, read from the typed findings, and the narrowing's closing step.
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
#include "platform/clock.h"
#include "reporter/narrowing.h"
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
  return 0;
}
