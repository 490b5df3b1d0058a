// The JSON toolkit on a real tree: the text of `pilk --json --all`, and the branch baseline of
// the same findings written as last-scan.json and read back, as the metrics store does after a
// recorded scan.
//
//   json_bench <root> [rounds]
// Scans the root once, then times each step and prints the minimum and median milliseconds.
// Figures are recorded in bench/json.md.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "metrics/baselines.h"
#include "platform/clock.h"
#include "reporter/report_json.h"
#include "reporter/report_walk.h"
#include "scanned_root.h"

namespace {

using namespace ravlet;

void time_step(const char* name, int rounds, const std::function<std::size_t()>& step) {
  std::vector<double> ms;
  std::size_t size = 0;
  for (int round = 0; round < rounds; ++round) {
    const auto start = platform::MonotonicClock::now();
    size = step();
    ms.push_back(platform::elapsed_ms(start));
  }
  std::sort(ms.begin(), ms.end());
  fmt::print("{:<36} min {:>8.2f} ms  median {:>8.2f} ms  ({} bytes)\n", name, ms.front(), ms[ms.size() / 2], size);
}

}  // namespace

int main(int argc, char** argv) {
  int exit_code = 0;
  std::optional<bench::ScannedRoot> scanned = bench::scan_root_from_args(argc, argv, exit_code);
  if (!scanned) return exit_code;
  AnalysisReport& report = scanned->report;
  const int rounds = scanned->rounds;

  time_step("report text (--json --all)", rounds, [&] {
    Expected<std::vector<std::string>> pieces = render_report_json_pieces(report, ReportJsonOptions{});
    std::size_t size = 0;
    if (pieces) for (const std::string& piece : *pieces) size += piece.size();
    return size;
  });

  const std::uint64_t now = 1'800'000'000;
  metrics::BranchDiff diff = metrics::diff_branch_fingerprints({}, take_finding_identities(report), {}, now, {});
  metrics::BranchBaselines baselines;
  baselines.branches["main"] = metrics::BranchEntry{now, std::move(diff.prints), std::move(diff.history),
                                                    metrics::baseline_version(), std::nullopt};
  std::string text;
  time_step("last-scan.json written", rounds, [&] {
    text = metrics::last_scan_to_json(baselines);
    return text.size();
  });
  time_step("last-scan.json read", rounds, [&] { return metrics::parse_last_scan(text) ? text.size() : 0; });
  if (metrics::parse_last_scan(text) != baselines) {
    std::fprintf(stderr, "last-scan.json did not read back as written\n");
    return 1;
  }
  return 0;
}
