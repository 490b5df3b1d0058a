/*
 * Implements the hooks that the pipeline calls as its stages end. Each hook records a stage with
 * the timer and, when timing is on, writes a line to standard error. The metrics path runs beside
 * this. fingerprinted starts the branch lookup and builds a pending scan without the branch.
 * analysed later fills the branch in and hands the scan to the metrics. Nothing is sent unless
 * fingerprinted ran, with metrics present, before analysed.
 */
#include "pipeline/observed_scan.h"

#include <algorithm>
#include <utility>

#include "analysis_cache/analysis_cache.h"
#include "analysis_cache/incremental_parse.h"
#include "config/hash.h"
#include "platform/console.h"
#include "scan_context/scan_context.h"
#include "spine/graph/module_graph.h"
#include "spine/impact/change_impact.h"
#include "spine/parser/source_file.h"
#include "util/path_components.h"

namespace ravlet {
namespace {

// Copies the current value of each atomic counter into the plain struct that the formatter reads.
ParseWork parse_work_of(const ParseTimingCounters& counters) {
  return ParseWork{
      .read = counters.read.load(),
      .hash = counters.hash.load(),
      .tree = counters.tree.load(),
      .depth = counters.depth.load(),
      .walk = counters.walk.load(),
  };
}

// Only for the timing line: how far the changed files reach, both ways, type-only imports included.
void print_graph_impact(const ModuleGraph& graph, const std::vector<std::string>& changed_paths) {
  // Two searches, one with reverse set and one without. A file reached by both counts once in the
  // total.
  const ImpactResult callees = compute_impact(graph, changed_paths, /*reverse=*/false, /*include_type_only=*/true);
  const ImpactResult callers = compute_impact(graph, changed_paths, /*reverse=*/true, /*include_type_only=*/true);
  std::vector<std::string_view> reached;
  for (const ImpactedFile& file : callees.distances) reached.push_back(file.path);
  for (const ImpactedFile& file : callers.distances) reached.push_back(file.path);
  std::sort(reached.begin(), reached.end());
  // Sorting and then removing duplicates counts distinct paths. For example, {a, b} and {b, c}
  // give a total of 3, while each direction shows 2.
  const auto total = static_cast<std::size_t>(std::unique(reached.begin(), reached.end()) - reached.begin());
  std::vector<std::string_view> unmapped(callees.unmapped.begin(), callees.unmapped.end());
  unmapped.insert(unmapped.end(), callers.unmapped.begin(), callers.unmapped.end());
  std::sort(unmapped.begin(), unmapped.end());
  // The same de-duplication applies to changed paths that either search could not map.
  const auto unmapped_count = static_cast<std::size_t>(std::unique(unmapped.begin(), unmapped.end()) - unmapped.begin());
  platform::write_stderr(
      format_graph_impact_line(callers.distances.size(), callees.distances.size(), total, unmapped_count));
}

// Everything but the branch.
metrics::PendingScan pending_scan_without_branch(const std::string& root, const Config& config,
                                                 const std::vector<SourceFingerprint>& sources) {
  metrics::PendingScan scan;
  scan.config_hash = config_hash(config);
  // The sources come in path order, and so do their paths below the root.
  for (const SourceFingerprint& source : sources) {
    // Using end() as the hint makes each insert constant time when every key sorts after all
    // earlier ones, which the ordered input gives.
    scan.fingerprints.insert_or_assign(scan.fingerprints.end(), path_below_root(source.path, root), source.content_hash);
  }
  return scan;
}

}  // namespace

// The timer runs for every timing setting except off.
ObservedScan::ObservedScan(const ScanObserver& observer)
    : observer_(observer), timer_(observer.timing != TimingLines::off) {}

void ObservedScan::fingerprinted(const ScanContext& context, const Config& config,
                                 const std::vector<SourceFingerprint>& sources) {
  // Without a metrics sink, no branch lookup starts and pending_scan_ stays empty, so analysed
  // does nothing.
  if (observer_.metrics != nullptr) {
    // Git runs for several milliseconds, which the parse and the analyses cover (beside the
    // crawl it slowed the crawl down).
    context.branch().start();
    // This replaces any pending scan from an earlier call.
    pending_scan_ = pending_scan_without_branch(context.root(), config, sources);
  }
  timer_.record_stage("fingerprint");
}

void ObservedScan::uncached() {
  if (timer_.enabled()) platform::write_stderr(kAnalysisCacheDisabledLine);
}

void ObservedScan::parsed_from_cache(const ParseCacheStats& stats, std::size_t sources) {
  if (timer_.enabled()) platform::write_stderr(format_parse_cache_line(stats, sources));
}

void ObservedScan::parsed() {
  timer_.record_stage("parse");
  if (timer_.enabled()) platform::write_stderr(format_parse_work_line(parse_work_of(parse_counters_)));
}

void ObservedScan::graph_built(const ModuleGraph& graph, const std::vector<std::string>& changed_paths,
                               const PathProbeWork& roots_work) {
  timer_.record_stage("graph");
  if (timer_.enabled()) platform::write_stderr(format_graph_roots_line(roots_work.questions, roots_work.path_bytes));
  // The impact line is written only when changed paths are known.
  if (timer_.enabled() && !changed_paths.empty()) print_graph_impact(graph, changed_paths);
}

void ObservedScan::earlier_names_found(const PathProbeWork& work) {
  if (timer_.enabled()) platform::write_stderr(format_earlier_names_line(work.questions, work.path_bytes));
}

void ObservedScan::analysed(const ScanContext& context) {
  // Nothing is pending when fingerprinted was not called or had no metrics.
  if (!pending_scan_) return;
  // Takes the result of the branch lookup started in fingerprinted.
  pending_scan_->branch = context.branch().get();
  observer_.metrics->set_pending_scan(context.root(), std::move(*pending_scan_));
  // Emptied after the move, so a second call sends nothing.
  pending_scan_.reset();
}

void ObservedScan::reported(double smells_ms) {
  timer_.record_stage("analyze");
  // The smell timing line is written only for stages_and_smells, not for other timing settings.
  if (observer_.timing == TimingLines::stages_and_smells) platform::write_stderr(format_smell_timing_line(smells_ms));
}

}  // namespace ravlet
