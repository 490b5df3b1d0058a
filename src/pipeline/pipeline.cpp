#include "pipeline/pipeline.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/parallel_invoke.h>
#include <oneapi/tbb/task_group.h>

#include "analysis_cache/analysis_cache.h"
#include "analysis_cache/incremental_parse.h"
#include "crawl/crawl.h"
#include "findings/language.h"
#include "grask/boundaries.h"
#include "pilk/cycles.h"
#include "pilk/dead_code/dead_code.h"
#include "pilk/duplication/duplication.h"
#include "pilk/smells/smells.h"
#include "pipeline/shared_by_call.h"
#include "pipeline/observed_scan.h"
#include "pipeline/renamed_modules.h"
#include "platform/clock.h"
#include "platform/input_limit.h"
#include "platform/memory.h"
#include "profiles/registry.h"
#include "reporter/narrowing.h"
#include "reporter/ranking.h"
#include "scan_context/scan_context.h"
#include "spine/graph/module_graph.h"
#include "spine/parser/parse_driver.h"
#include "tolvin/demotion.h"
#include "tolvin/triage_suppression.h"

namespace ravlet {
namespace {

// ---- The sources: crawl, fingerprint, parse

struct Sources {
  std::vector<Diagnostic> crawl_errors;
  ParseOutcome parsed;
  std::vector<std::string> compiled_modules;  // as the crawl found them
  // Changed since the cache's last scan of the root; only a timing line reads them.
  std::vector<std::string> changed_paths;
  // The facts are the analysis cache's, kept for the next scan.
  bool cached = false;
};

// The file's result where the parse put it.
void add_result(ParseOutcome& outcome, FileParseResult result) {
  if (auto* file = std::get_if<SourceFile>(&result)) {
    outcome.parsed.push_back(std::move(*file));
  } else {
    outcome.failed.push_back(std::move(std::get<Diagnostic>(result)));
  }
}

using KnownSources = std::vector<std::optional<SharedByCall::KnownSource>>;
using FreshPrints = std::vector<std::optional<Expected<SourceFingerprint>>>;

// The fresh files through the analysis cache, which the scan snapshots with every file's hash, the
// known ones' too; a root whose files an earlier scan all met leaves the cache's roots in place.
std::vector<FileParseResult> parse_fresh_with_cache(const ScanContext& context, const Config& config,
                                                    AnalysisCache& cache, const std::vector<std::string>& paths,
                                                    const KnownSources& known, FreshPrints& prints, Sources& sources,
                                                    ObservedScan& scan) {
  std::vector<SourceFingerprint> snapshot;
  std::vector<SourceFingerprint> to_parse;
  snapshot.reserve(paths.size());
  to_parse.reserve(prints.size());
  ParseCacheStats earlier;
  for (std::size_t index = 0, k = 0; index < paths.size(); ++index) {
    if (known[index]) {
      snapshot.push_back(SourceFingerprint{paths[index], {}, *known[index]->content_hash});
      ++earlier.reused_files;
      earlier.reused_bytes += known[index]->bytes;
      continue;
    }
    SourceFingerprint& print = **prints[k++];
    snapshot.push_back(SourceFingerprint{print.path, {}, print.content_hash});
    to_parse.push_back(std::move(print));
  }
  scan.fingerprinted(context, config, snapshot);
  CachedParseResult cached;
  if (!to_parse.empty()) cached = parse_sources_cached(cache, context.root(), to_parse, scan.parse_timing());
  ParseCacheStats& stats = cached.stats;
  stats.reused_files += earlier.reused_files;
  stats.reused_bytes += earlier.reused_bytes;
  stats.total_bytes += earlier.reused_bytes;
  scan.parsed_from_cache(stats, paths.size());
  sources.changed_paths = std::move(stats.changed);
  sources.cached = true;
  // Each file's result is next in one of the two lists.
  std::vector<FileParseResult> results(to_parse.size());
  std::vector<SourceFile>& parsed = cached.outcome.parsed;
  for (std::size_t k = 0, next_parsed = 0, next_failed = 0; k < to_parse.size(); ++k) {
    if (next_parsed < parsed.size() && parsed[next_parsed].path == to_parse[k].path) {
      results[k] = std::move(parsed[next_parsed++]);
    } else {
      results[k] = std::move(cached.outcome.failed.at(next_failed++));
    }
  }
  return results;
}

// The fresh files without the cache. One that cannot be read as text is read again by the parse,
// which reports it as a scan of its own would.
std::vector<FileParseResult> parse_fresh(const std::vector<std::string>& paths, const std::vector<std::size_t>& fresh,
                                         const FreshPrints& prints, ObservedScan& scan) {
  scan.uncached();
  std::vector<FileParseResult> results(fresh.size());
  parse_each(
      fresh.size(),
      [&](std::size_t k) { return *prints[k] ? std::uint64_t{(*prints[k])->content.size()} : std::uint64_t{0}; },
      [&](std::size_t k, SourceParser& parser) {
        results[k] = *prints[k] ? parse_fingerprinted_source(**prints[k], parser, scan.parse_timing())
                                : read_and_parse_file(paths[fresh[k]], parser, scan.parse_timing());
      });
  return results;
}

// One scan among several of a call: a file an earlier scan of the call met is taken as that scan
// left it; the others are read and parsed here as a scan of its own would (with the analysis
// cache when it may serve), and kept for the roots inside this one.
Sources read_call_sources(const ScanContext& context, const Config& config, AnalysisCache* cache, SharedByCall& call,
                          CrawlResult crawled, ObservedScan& scan) {
  const std::vector<std::string>& paths = crawled.files;
  KnownSources known(paths.size());
  std::vector<std::size_t> fresh;
  for (std::size_t index = 0; index < paths.size(); ++index) {
    known[index] = call.find_source(paths[index]);
    if (!known[index]) fresh.push_back(index);
  }
  FreshPrints prints(fresh.size());
  tbb::parallel_for(std::size_t{0}, fresh.size(), [&](std::size_t k) {
    const std::size_t index = fresh[k];
    std::optional<std::string>& text = crawled.texts[index];
    prints[k].emplace(text ? fingerprint_text(paths[index], std::move(*text), scan.parse_timing())
                           : fingerprint_source(paths[index], scan.parse_timing()));
  });
  std::vector<std::optional<std::string>>().swap(crawled.texts);
  // What the roots inside learn of each fresh file, before the parse takes its text.
  std::vector<SharedByCall::KnownSource> learnt(fresh.size());
  for (std::size_t k = 0; k < fresh.size(); ++k) {
    if (!*prints[k]) continue;
    learnt[k].content_hash = (*prints[k])->content_hash;
    learnt[k].bytes = (*prints[k])->content.size();
  }
  // The cache needs every text read, as without the call.
  const bool all_read =
      std::all_of(known.begin(), known.end(), [](const auto& file) { return !file || file->content_hash; }) &&
      std::all_of(prints.begin(), prints.end(), [](const auto& print) { return print->has_value(); });

  Sources sources;
  sources.crawl_errors = std::move(crawled.errors);
  sources.compiled_modules = std::move(crawled.compiled_modules);
  std::vector<FileParseResult> results =
      cache != nullptr && sources.crawl_errors.empty() && all_read
          ? parse_fresh_with_cache(context, config, *cache, paths, known, prints, sources, scan)
          : parse_fresh(paths, fresh, prints, scan);

  const bool keep = call.keeps_sources_of(context.root());
  for (std::size_t index = 0, k = 0; index < paths.size(); ++index) {
    if (known[index]) {
      add_result(sources.parsed, std::move(known[index]->result));
      continue;
    }
    if (keep) {
      learnt[k].result = results[k];
      call.keep_source(paths[index], std::move(learnt[k]));
    }
    add_result(sources.parsed, std::move(results[k++]));
  }
  sources.cached = sources.cached || keep;
  return sources;
}

Expected<Sources> read_sources(const ScanContext& context, const Config& config, AnalysisCache* cache,
                               SharedByCall* call, ObservedScan& scan) {
  const std::string& root = context.root();
  // A scan with configuration or discovery problems never touches the cache. One that may reads
  // every source up front, so it keeps the texts that the crawl's generated-file check reads.
  const bool may_use_cache = cache != nullptr && context.config().load.diagnostics.empty();
  const CrawlTexts texts = may_use_cache || call != nullptr ? CrawlTexts::keep : CrawlTexts::drop;
  const GlobSet& excludes = context.config().load.globs->exclude;
  Expected<CrawlResult> crawled =
      call != nullptr ? crawl_sources(root, excludes, context.walk_options(), texts, call->checked_sources())
                      : crawl_sources(root, excludes, context.walk_options(), texts);
  if (!crawled) return std::move(crawled).error().context(fmt::format("crawling {}", root));
  scan.crawled();
  if (call != nullptr) {
    Sources sources =
        read_call_sources(context, config, may_use_cache ? cache : nullptr, *call, std::move(*crawled), scan);
    scan.parsed();
    return sources;
  }

  std::optional<std::vector<SourceFingerprint>> fingerprints;
  if (may_use_cache && crawled->errors.empty()) {
    // A file that cannot be fingerprinted turns the cache off; the plain parse reports it.
    Expected<std::vector<SourceFingerprint>> fingerprinted =
        fingerprint_sources(crawled->files, std::move(crawled->texts), scan.parse_timing());
    if (fingerprinted) fingerprints = std::move(*fingerprinted);
  }
  std::vector<std::optional<std::string>>().swap(crawled->texts);

  Sources sources;
  sources.crawl_errors = std::move(crawled->errors);
  sources.compiled_modules = std::move(crawled->compiled_modules);
  if (fingerprints) {
    scan.fingerprinted(context, config, *fingerprints);
    CachedParseResult cached = parse_sources_cached(*cache, root, *fingerprints, scan.parse_timing());
    scan.parsed_from_cache(cached.stats, fingerprints->size());
    sources.parsed = std::move(cached.outcome);
    sources.changed_paths = std::move(cached.stats.changed);
    sources.cached = true;
  } else {
    scan.uncached();
    // Cached facts serve later scans whatever their settings, so only an uncached scan without
    // the duplication detector leaves its token stream out.
    sources.parsed = parse_files(crawled->files, scan.parse_timing(),
                                 ParseOptions{.token_stream = config.duplication.threshold > 0});
  }
  scan.parsed();
  return sources;
}

// ---- The analyses: the module graph and the five pillars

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

struct Analyses {
  ModuleGraph graph;
  AnalysisResults results;
  RenamedModules renamed_modules;
};

// Fills the project's entry modules into `config`.
Analyses run_analyses(const ScanContext& context, Config& config, const Sources& sources, SharedByCall* call,
                      ObservedScan& scan) {
  const std::vector<SourceFile>& files = sources.parsed.parsed;
  const CompiledGlobs& globs = *context.config().load.globs;
  // The duplication search is the longest analysis and reads only the parsed files. It reads
  // `config.duplication` while the graph stage below writes `config.dead_code`.
  std::vector<CloneGroup> duplication;
  tbb::task_group duplication_search;
  duplication_search.run([&] {
    duplication = detect_duplication(files, config.duplication, RootedGlobs(globs.duplication_exclude, context.root()),
                                     context.word_arrays());
  });

  config.dead_code.pyproject_entry_modules = project_entry_modules(context.pyproject(), files);
  const ScanRootNames root{context.root(), context.stored_root()};
  FolderSourceRoots own_searches;
  FolderSourceRoots& searched = call != nullptr ? call->source_roots() : own_searches;
  const PathProbeWork asked_before = searched.probes().work();
  const std::vector<std::string> configured_roots = graph_roots(config);
  Analyses analyses{build_module_graph(files, sources.compiled_modules, configured_roots, root, searched), {}, {}};
  scan.graph_built(analyses.graph, sources.changed_paths, searched.probes().work() - asked_before);
  const PathProbeWork asked_for_names = searched.probes().work();
  analyses.renamed_modules = renamed_modules(analyses.graph, configured_roots, root, searched.probes());
  scan.earlier_names_found(searched.probes().work() - asked_for_names);

  analyses.results = run_graph_analyses(files, analyses.graph, config, globs, context.root());
  duplication_search.wait();
  analyses.results.duplication = std::move(duplication);
  scan.analysed(context);
  return analyses;
}

// ---- The report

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

AnalysisReport build_report(const ScanContext& context, const Config& config, Sources& sources, Analyses& analyses,
                            ObservedScan& scan, const ScanObserver& observer) {
  AnalysisResults& results = analyses.results;
  AnalysisReport report;
  report.root = context.root();
  report.renamed_modules = std::move(analyses.renamed_modules);
  report.cycles = std::move(results.cycles);
  report.dead_code = std::move(results.dead_code);
  report.boundaries = std::move(results.boundaries.violations);
  report.duplication = std::move(results.duplication);
  report.smells = std::move(results.smells);
  keep_renamed_modules_of_findings(report);
  apply_action_levels(report, config.action);
  fill_meta(report, analyses.graph, sources.parsed.parsed, config, std::move(results.boundaries.unmatched_rules));
  // Totals and legend of the whole report: suppression and demotion below leave them as they are.
  finish_narrowing(report);

  std::vector<Diagnostic>& issues = report.meta.issues;
  issues = context.config().load.diagnostics;
  // Read apart from the configuration for its entry points, pyproject.toml may have been set aside.
  if (const std::optional<Diagnostic>& set_aside = context.pyproject().set_aside) issues.push_back(*set_aside);
  for (const std::vector<Diagnostic>* skipped : {&sources.crawl_errors, &sources.parsed.failed}) {
    for (const Diagnostic& problem : *skipped) {
      if (problem.file) report.unread_paths.push_back(*problem.file);
    }
  }
  issues.insert(issues.end(), std::make_move_iterator(sources.crawl_errors.begin()),
                std::make_move_iterator(sources.crawl_errors.end()));
  issues.insert(issues.end(), std::make_move_iterator(sources.parsed.failed.begin()),
                std::make_move_iterator(sources.parsed.failed.end()));
  report.meta.files_skipped = issues.size();
  scan.reported(results.smells_ms);

  fill_module_files(report, analyses.graph);
  note_accept_place_texts(context, report);
  if (observer.hidden == HiddenFindings::dropped) apply_triage_suppression(context, report);
  demote_noisy_detectors(context, observer.metrics, report);
  return report;
}

// The facts of a large project are millions of small allocations: freeing them on one thread took
// longer than everything after parsing together, and a command about to exit need not free them.
void dispose(ParseOutcome parsed, ModuleGraph graph, Leftovers leftovers) {
  if (leftovers == Leftovers::left_to_exit) {
    platform::keep_until_exit(std::move(parsed));
    platform::keep_until_exit(std::move(graph));
    return;
  }
  std::vector<SourceFile>& files = parsed.parsed;
  tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t index) { files[index].facts.reset(); });
}

Expected<AnalysisReport> run_stages(const ScanContext& context, std::optional<std::uint64_t> threshold,
                                    AnalysisCache* cache, SharedByCall* call, const ScanObserver& observer) {
  // The scan's own copy: the threshold and the dead-code entry modules change.
  Config config = context.config().load.config;
  if (threshold) config.duplication.threshold = *threshold;
  ObservedScan scan(observer);

  Expected<Sources> sources = read_sources(context, config, cache, call, scan);
  if (!sources) return std::move(sources).error();
  Analyses analyses = run_analyses(context, config, *sources, call, scan);
  AnalysisReport report = build_report(context, config, *sources, analyses, scan, observer);
  dispose(std::move(sources->parsed), std::move(analyses.graph), observer.leftovers);
  // A process that goes on would otherwise keep, scan after scan, more than one scan needs.
  if (observer.leftovers == Leftovers::freed) platform::release_freed_memory_after_round(!sources->cached);
  return report;
}

}  // namespace

Expected<AnalysisReport> run_pipeline(const ScanContext& context, std::optional<std::uint64_t> threshold,
                                      AnalysisCache* cache, const ScanObserver& observer) {
  // A file that runs short is that file's diagnostic; this catches a stage over all files.
  return platform::out_of_memory_as_error([&] { return run_stages(context, threshold, cache, nullptr, observer); });
}

Expected<AnalysisReport> scan_path(const ScanContext& context, std::optional<std::uint64_t> threshold,
                                   const ScanObserver& observer) {
  return run_pipeline(context, threshold, context.analysis_cache(), observer);
}

Expected<AnalysisReport> scan_path(const ScanContext& context, std::optional<std::uint64_t> threshold,
                                   const ScanObserver& observer, SharedByCall& call) {
  return platform::out_of_memory_as_error(
      [&] { return run_stages(context, threshold, context.analysis_cache(), &call, observer); });
}

}  // namespace ravlet
