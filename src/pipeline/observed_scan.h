#pragma once
// One scan as its observer sees it: what the command or the agent server running the scan asks
// of it besides the report. The pipeline tells it where each stage ends; it prints the timing
// lines and hands the metrics the snapshot of the sources that a cached scan takes. Owned by the
// scan: several run at once in the agent server.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "metrics/state.h"
#include "pipeline/scan_observer.h"
#include "pipeline/stage_timer.h"
#include "spine/parser/parse_timing.h"

namespace ravlet {

class ModuleGraph;
struct PathProbeWork;
struct Config;
struct ParseCacheStats;
class ScanContext;
struct SourceFingerprint;

class ObservedScan {
 public:
  explicit ObservedScan(const ScanObserver& observer);
  ObservedScan(const ObservedScan&) = delete;
  ObservedScan& operator=(const ObservedScan&) = delete;

  // The counters that fingerprinting and parsing add to; null when no timing lines are wanted.
  ParseTimingCounters* parse_timing() { return timer_.enabled() ? &parse_counters_ : nullptr; }

  void crawled() { timer_.record_stage("crawl"); }
  // The cache serves the scan. `config` is as the scan runs on it, before the graph stage fills
  // the project's entry modules in.
  void fingerprinted(const ScanContext& context, const Config& config, const std::vector<SourceFingerprint>& sources);
  // No cache serves the scan, or it could not fingerprint every source.
  void uncached();
  // How many of the cache's files served the parse.
  void parsed_from_cache(const ParseCacheStats& stats, std::size_t sources);
  void parsed();
  // `changed_paths`: the sources changed since the cache's last scan of the root; `roots_work`:
  // what the graph's source-root searches asked.
  void graph_built(const ModuleGraph& graph, const std::vector<std::string>& changed_paths,
                   const PathProbeWork& roots_work);
  // `work`: what the search for the names earlier versions gave the graph's modules asked.
  void earlier_names_found(const PathProbeWork& work);
  // Every analysis has ended: the pending scan, with its branch, goes to the metrics.
  void analysed(const ScanContext& context);
  // `smells_ms`: the wall time of the smell detectors, inside the stage.
  void reported(double smells_ms);

 private:
  const ScanObserver& observer_;
  StageTimer timer_;
  ParseTimingCounters parse_counters_;
  std::optional<metrics::PendingScan> pending_scan_;
};

}  // namespace ravlet
