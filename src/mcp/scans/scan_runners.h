#pragma once
// The scans an agent asks for: scan once, keep every finding's identity for the metrics, narrow
// to the changed lines, cut each pillar to the caller's limit, and time all of it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "diff/scope.h"
#include "reporter/scan_report.h"
#include "util/error.h"

namespace ravlet {
class SharedByCall;
class ScanContext;
struct ScanObserver;
}

namespace ravlet::mcp {

struct ScanOutcome {
  // Scoped, then limited; without issues, and without its module map.
  AnalysisReport report;
  // The identity of every finding of the whole report before scope and limit; absent when skipped.
  std::optional<IdentitiesByPillar> full_report;
  std::chrono::nanoseconds elapsed{0};
};

// Whether the outcome carries `full_report`: only the metrics read it.
enum class WholeReport { keep, skip };

// The lines of the context's working tree changed against HEAD, untracked sources whole, with
// what the context reuses of Git's kept answers.
Expected<DiffScope> changed_lines_against_head(const ScanContext& context);

// `limit` 0 keeps every finding. Errors carry "scanning {root}". `call`: what the call's scans of
// other roots share with this one, when it has several roots inside one another.
Expected<ScanOutcome> run_gate_scan(const ScanContext& context, const ScanObserver& observer,
                                    std::optional<std::uint64_t> threshold, std::uint64_t limit, DiffScope scope,
                                    SharedByCall* call);
// Scoped to the working tree's changes against HEAD; unscoped when Git cannot tell them.
Expected<ScanOutcome> run_scan_diff_scoped(const ScanContext& context, const ScanObserver& observer,
                                           std::optional<std::uint64_t> threshold, std::uint64_t limit,
                                           WholeReport whole = WholeReport::keep);
Expected<ScanOutcome> run_scan_full(const ScanContext& context, const ScanObserver& observer,
                                    std::optional<std::uint64_t> threshold, std::uint64_t limit,
                                    WholeReport whole = WholeReport::keep);

}  // namespace ravlet::mcp
