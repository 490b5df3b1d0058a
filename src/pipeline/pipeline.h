#pragma once
// The staged scan of one repository root: its sources (crawl, fingerprint, parse), the analyses
// (the module graph and the five pillars), then the report (action levels, ranking, meta, legend,
// issues, triaged and noisy findings). Returns the report unnarrowed, in full mode.

#include <cstdint>
#include <optional>

#include "pipeline/stage_timer.h"
#include "reporter/scan_report.h"
#include "util/error.h"

namespace ravlet {

// The store of parsed facts that agent-facing scans may reuse between scans.
class AnalysisCache;
class ScanContext;
namespace metrics {
class MetricsState;
}

// What becomes of a scan's parsed files and module graph once its report stands.
enum class Leftovers {
  // At once: the process goes on (the agent server, tests, benches).
  freed,
  // Never: a command that prints one report and exits leaves them to the exit, since the system
  // takes the whole address space back far faster than millions of frees.
  left_to_exit,
};

// What the command or the agent server running a scan asks of it besides its report, decided
// where the command starts. Whoever runs the scans owns what it points to.
struct ScanObserver {
  TimingLines timing = TimingLines::off;
  // The metrics state of the command or the agent server: receives the file snapshot that a
  // cached scan leaves, and keeps each root's set of low-precision detectors for the demotion.
  // Without one the snapshot is not taken and the set is computed for every scan.
  metrics::MetricsState* metrics = nullptr;
  Leftovers leftovers = Leftovers::freed;
};

// The scan of the context's root, on the context's configuration (the scan's own copy of it
// takes `threshold` in place of the duplication threshold). The only error is a failed crawl,
// with the context "crawling {root}". The issues are the configuration diagnostics, then the
// crawl's, then the parse failures.
Expected<AnalysisReport> run_pipeline(const ScanContext& context, std::optional<std::uint64_t> threshold,
                                      AnalysisCache* cache, const ScanObserver& observer);

// The agent-facing scan: with the analysis cache the context hands down, if any.
Expected<AnalysisReport> scan_path(const ScanContext& context, std::optional<std::uint64_t> threshold,
                                   const ScanObserver& observer);

}  // namespace ravlet
