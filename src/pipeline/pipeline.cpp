#include "pipeline/pipeline.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/parallel_invoke.h>
#include <oneapi/tbb/task_group.h>

#include "analysis_cache/analysis_cache.h"
#include "config/hash.h"
#include "util/filesystem_path.h"
#include "crawl/crawl.h"
#include "findings/language.h"
#include "grask/boundaries.h"
#include "pilk/cycles.h"
#include "pilk/dead_code/dead_code.h"
#include "pilk/duplication/duplication.h"
#include "pilk/smells/smells.h"
#include "metrics/state.h"
#include "pipeline/stage_timer.h"
#include "platform/console.h"
#include "profiles/registry.h"
#include "reporter/narrowing.h"
#include "reporter/ranking.h"
#include "scan_context/kept_between_scans.h"
#include "scan_context/scan_context.h"
#include "spine/graph/module_graph.h"
#include "spine/impact/change_impact.h"
#include "spine/parser/parse_driver.h"
#include "spine/parser/parse_timing.h"
#include "tolvin/demotion.h"
#include "tolvin/triage_suppression.h"
#include "util/one_shot.h"
#include "util/path_components.h"

namespace ravlet {
namespace {

ParseWork parse_work_of(const ParseTimingCounters& counters) {
  return ParseWork{
      .read = counters.read.load(),
      .hash = counters.hash.load(),
      .tree = counters.tree.load(),
      .depth = counters.depth.load(),
      .walk = counters.walk.load(),
  };
}

// The modules that the root's pyproject.toml names as entry points, asked of the profile of
// every language among the parsed files.
std::vector<std::string> project_entry_modules(const PyprojectRead& pyproject, const std::vector<SourceFile>& files) {
  if (!pyproject.text) return {};
  std::vector<Language> languages;
  for (const SourceFile& file : files) {
    if (std::find(languages.begin(), languages.end(), file.language) == languages.end()) {
      languages.push_back(file.language);
    }
  }
  std::vector<std::string> modules;
  for (Language language : languages) {
    std::vector<std::string> more = profile_for(language).dead_code_hooks.pyproject_entry_points(*pyproject.text);
    modules.insert(modules.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  }
  return modules;
}

// Only for the timing line: how far the changed files reach, both ways, type-only imports included.
void print_graph_impact(const ModuleGraph& graph, const std::vector<std::string>& changed_paths) {
  const ImpactResult callees = compute_impact(graph, changed_paths, /*reverse=*/false, /*include_type_only=*/true);
  const ImpactResult callers = compute_impact(graph, changed_paths, /*reverse=*/true, /*include_type_only=*/true);
  std::vector<std::string_view> reached;
  for (const ImpactedFile& file : callees.distances) reached.push_back(file.path);
  for (const ImpactedFile& file : callers.distances) reached.push_back(file.path);
  std::sort(reached.begin(), reached.end());
  const auto total = static_cast<std::size_t>(std::unique(reached.begin(), reached.end()) - reached.begin());
  std::vector<std::string_view> unmapped(callees.unmapped.begin(), callees.unmapped.end());
  unmapped.insert(unmapped.end(), callers.unmapped.begin(), callers.unmapped.end());
  std::sort(unmapped.begin(), unmapped.end());
  const auto unmapped_count = static_cast<std::size_t>(std::unique(unmapped.begin(), unmapped.end()) - unmapped.begin());
  platform::write_stderr(
      format_graph_impact_line(callers.distances.size(), callees.distances.size(), total, unmapped_count));
}

struct AnalysisResults {
  std::vector<CloneGroup> duplication;
  std::vector<SmellFinding> smells;
  std::vector<CycleFinding> cycles;
  std::vector<DeadCodeFinding> dead_code;
  BoundaryCheck boundaries;
  double smells_ms = 0;  // wall time of the smell detectors alone
};

std::vector<ForbiddenImport> forbidden_imports(const Boundaries& boundaries) {
  std::vector<ForbiddenImport> forbidden;
  forbidden.reserve(boundaries.forbidden.size());
  for (const ForbiddenRule& rule : boundaries.forbidden) forbidden.push_back({rule.from, rule.to});
  return forbidden;
}

// Duplication is left out: it needs no module graph, so the scan starts it as soon as the files
// are parsed and it runs beside the graph and these.
AnalysisResults run_graph_analyses(const std::vector<SourceFile>& files, const ModuleGraph& graph,
                                   const Config& config, const CompiledGlobs& globs, const std::string& root) {
  AnalysisResults results;
  const std::vector<ForbiddenImport> forbidden = forbidden_imports(config.boundaries);
  tbb::parallel_invoke(
      [&] {
        const auto start = platform::MonotonicClock::now();
        results.smells = detect_smells(files, graph, config.smells, RootedGlobs(globs.smells_exclude, root));
        results.smells_ms = milliseconds_between(start, platform::MonotonicClock::now());
      },
      [&] {
        tbb::parallel_invoke(
            [&] { results.cycles = detect_import_cycles(graph, RootedGlobs(globs.cycles_exclude, root)); },
            [&] {
              tbb::parallel_invoke(
                  [&] {
                    results.dead_code = detect_dead_code(graph, files, config.dead_code,
                                                         RootedGlobs(globs.dead_code_entry_points, root));
                  },
                  [&] { results.boundaries = match_boundary_rules(graph, forbidden, root); });
            });
      });
  return results;
}

void apply_action_levels(AnalysisReport& report, const ActionPolicy& policy) {
  // Type-only cycles and class-name clone groups are informational whatever the policy says.
  for (CycleFinding& cycle : report.cycles) {
    if (cycle.action != ActionLevel::info) cycle.action = policy.cycles;
  }
  if (report.cycles.size() > 1) sort_cycle_findings(report.cycles);

  drop_low_confidence_dead_code(report);
  for (DeadCodeFinding& finding : report.dead_code) finding.action = policy.dead_code;
  if (report.dead_code.size() > 1) sort_dead_code_findings(report.dead_code);

  for (BoundaryViolation& violation : report.boundaries) violation.action = policy.boundaries;

  for (CloneGroup& group : report.duplication) {
    if (group.action != ActionLevel::info) group.action = policy.duplication;
  }

  // A level that a per-kind rule already changed wins over the policy's map.
  for (SmellFinding& smell : report.smells) {
    if (smell.action != smell.base_level) continue;
    if (const std::optional<ActionLevel> level = policy.smells.find(smell.kind)) smell.action = *level;
  }
  if (report.smells.size() > 1) sort_smell_findings(report.smells);
}

void fill_meta(AnalysisReport& report, const ModuleGraph& graph, const std::vector<SourceFile>& files,
               const Config& config, std::vector<std::string> unmatched_rules) {
  ScanMeta& meta = report.meta;
  meta.mode = ScanMode::full;
  for (const ImportEdge& edge : graph.edges()) {
    if (graph.node(edge.target).external) {
      ++meta.external_edges;
    } else {
      ++meta.internal_edges;
    }
  }
  meta.analyzed_files = files.size();
  for (const SourceFile& file : files) meta.source_lines += file.line_count;
  meta.unmatched_boundary_rules = std::move(unmatched_rules);
  meta.boundaries_configured = !config.boundaries.forbidden.empty();
}

void fill_module_files(AnalysisReport& report, const ModuleGraph& graph) {
  for (const ModuleNode& node : graph.nodes()) {
    if (!node.external) report.module_files.emplace(node.name, node.path);
  }
}

// The facts of a large project are millions of small allocations; freeing them on one thread
// took longer than everything after parsing together.
void release_facts_in_parallel(std::vector<SourceFile>& files) {
  tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t index) { files[index].facts.reset(); });
}

// Everything but the branch, taken while the configuration is still as loaded.
metrics::PendingScan pending_scan_without_branch(const std::string& root, const Config& config,
                                                 const std::vector<SourceFingerprint>& sources) {
  metrics::PendingScan scan;
  scan.config_hash = config_hash(config);
  // The sources come in path order, and so do their paths below the root.
  for (const SourceFingerprint& source : sources) {
    scan.fingerprints.insert_or_assign(scan.fingerprints.end(), path_below_root(source.path, root), source.content_hash);
  }
  return scan;
}

}  // namespace

Expected<AnalysisReport> run_pipeline(const ScanContext& context, std::optional<std::uint64_t> threshold,
                                      AnalysisCache* cache, const ScanObserver& observer) {
  const std::string& root = context.root();
  const ConfigLoad& loaded = context.config().load;
  // The scan's own copy: the threshold and the dead-code entry modules change below.
  Config config = loaded.config;
  const CompiledGlobs& globs = *loaded.globs;
  if (threshold) config.duplication.threshold = *threshold;

  StageTimer timer(observer.timing != TimingLines::off);
  // This scan's own: the agent server runs several scans at once.
  ParseTimingCounters parse_counters;
  ParseTimingCounters* const parse_timing = timer.enabled() ? &parse_counters : nullptr;

  // A scan with configuration or discovery problems never touches the cache. One that may reads
  // every source up front, so it keeps the texts that the crawl's generated-file check reads.
  const bool may_use_cache = cache != nullptr && loaded.diagnostics.empty();
  Expected<CrawlResult> crawled = crawl_sources(root, globs.exclude, context.walk_options(),
                                                may_use_cache ? CrawlTexts::keep : CrawlTexts::drop);
  if (!crawled) return std::move(crawled).error().context(fmt::format("crawling {}", root));
  timer.record_stage("crawl");

  std::optional<std::vector<SourceFingerprint>> sources;
  std::optional<metrics::PendingScan> pending_scan;
  if (may_use_cache && crawled->errors.empty()) {
    // A file that cannot be fingerprinted turns the cache off; the plain parse reports it.
    Expected<std::vector<SourceFingerprint>> fingerprinted =
        fingerprint_sources(crawled->files, std::move(crawled->texts), parse_timing);
    if (fingerprinted) sources = std::move(*fingerprinted);
  }
  std::vector<std::optional<std::string>>().swap(crawled->texts);
  if (sources) {
    if (observer.metrics != nullptr) {
      // Git runs for several milliseconds, which the parse and the analyses cover (beside the
      // crawl it slowed the crawl down).
      context.branch().start();
      pending_scan = pending_scan_without_branch(root, config, *sources);
    }
    timer.record_stage("fingerprint");
  } else if (timer.enabled()) {
    platform::write_stderr(kAnalysisCacheDisabledLine);
  }

  std::vector<std::string> changed_paths;
  ParseOutcome parsed;
  if (sources) {
    CachedParseResult cached = parse_sources_cached(*cache, root, *sources, parse_timing);
    if (timer.enabled()) platform::write_stderr(format_parse_cache_line(cached.stats, sources->size()));
    parsed = std::move(cached.outcome);
    changed_paths = std::move(cached.stats.changed);
    sources.reset();
  } else {
    // Cached facts serve later scans whatever their settings, so only an uncached scan without
    // the duplication detector leaves its token stream out.
    parsed = parse_files(crawled->files, parse_timing, ParseOptions{.token_stream = config.duplication.threshold > 0});
  }
  timer.record_stage("parse");

  if (timer.enabled()) platform::write_stderr(format_parse_work_line(parse_work_of(parse_counters)));

  // The duplication search is the longest analysis and reads only the parsed files. It reads
  // `config.duplication` while the graph stage below writes `config.dead_code`.
  std::vector<CloneGroup> duplication;
  tbb::task_group duplication_search;
  duplication_search.run([&] {
    duplication = detect_duplication(parsed.parsed, config.duplication, RootedGlobs(globs.duplication_exclude, root));
  });

  // Read once per scan: loading the configuration has read it unless ravlet.toml stood beside it.
  std::optional<PyprojectRead> own_read;
  if (!loaded.pyproject) own_read = read_pyproject(path_from_utf8(root));
  config.dead_code.pyproject_entry_modules =
      project_entry_modules(loaded.pyproject ? *loaded.pyproject : *own_read, parsed.parsed);

  ModuleGraph graph = build_module_graph(parsed.parsed, graph_roots(config));
  timer.record_stage("graph");

  if (timer.enabled() && !changed_paths.empty()) print_graph_impact(graph, changed_paths);

  AnalysisResults results = run_graph_analyses(parsed.parsed, graph, config, globs, root);
  duplication_search.wait();
  if (pending_scan) {
    pending_scan->branch = context.branch().get();
    observer.metrics->set_pending_scan(root, std::move(*pending_scan));
  }
  results.duplication = std::move(duplication);

  AnalysisReport report;
  report.cycles = std::move(results.cycles);
  report.dead_code = std::move(results.dead_code);
  report.boundaries = std::move(results.boundaries.violations);
  report.duplication = std::move(results.duplication);
  report.smells = std::move(results.smells);
  apply_action_levels(report, config.action);
  fill_meta(report, graph, parsed.parsed, config, std::move(results.boundaries.unmatched_rules));
  // Totals and legend of the whole report: suppression and demotion below leave them as they are.
  finish_narrowing(report);

  std::vector<Diagnostic>& issues = report.meta.issues;
  issues = loaded.diagnostics;
  issues.insert(issues.end(), std::make_move_iterator(crawled->errors.begin()),
                std::make_move_iterator(crawled->errors.end()));
  issues.insert(issues.end(), std::make_move_iterator(parsed.failed.begin()),
                std::make_move_iterator(parsed.failed.end()));
  report.meta.files_skipped = issues.size();
  timer.record_stage("analyze");
  if (observer.timing == TimingLines::stages_and_smells) {
    platform::write_stderr(format_smell_timing_line(results.smells_ms));
  }

  fill_module_files(report, graph);
  apply_triage_suppression(context, report);
  demote_noisy_detectors(context, observer.metrics, report);
  // A one-shot command leaves the parsed files and the graph to the exit.
  if (one_shot_process()) {
    release_or_park(std::move(parsed));
    release_or_park(std::move(graph));
  } else {
    release_facts_in_parallel(parsed.parsed);
  }
  return report;
}

Expected<AnalysisReport> scan_path(const ScanContext& context, std::optional<std::uint64_t> threshold,
                                   const ScanObserver& observer) {
  KeptBetweenScans* kept = context.kept();
  const bool cached =
      kept != nullptr && analysis_cache_enabled(context.config().load.config, context.environment().analysis_cache);
  return run_pipeline(context, threshold, cached ? &kept->analysis_cache() : nullptr, observer);
}

}  // namespace ravlet
