// Dead-code detection on a real tree, the way a scan runs it: crawl, parse, module graph,
// project entry points, then the detector, timed on its own.
//
//   dead_code_bench <root> [--all] [--list High|Medium|Low]
// --all turns on the unused import, method and property passes (and variables); --list prints
// the findings of one tier. Prints the findings per tier and kind and the detector's time.
// Figures are recorded in bench/dead_code.md.
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "config/load.h"
#include "crawl/crawl.h"
#include "pilk/dead_code/dead_code.h"
#include "pilk/dead_code/extra.h"
#include "pilk/dead_code/reachability.h"
#include "platform/clock.h"
#include "profiles/registry.h"
#include "spine/graph/module_graph.h"
#include "spine/parser/parse_driver.h"

int main(int argc, char** argv) {
  using namespace ravlet;
  if (argc < 2) {
    std::fprintf(stderr, "usage: dead_code_bench <root> [--all] [--list High|Medium|Low]\n");
    return 2;
  }
  std::string root = argv[1];
  bool all = false;
  std::string list;
  // Flags may appear in any order after the root; --list takes the next argument as the tier name,
  // a trailing --list with nothing after it is ignored, and unknown arguments are skipped without
  // a message.
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--all") == 0) all = true;
    if (std::strcmp(argv[i], "--list") == 0 && i + 1 < argc) list = argv[++i];
  }

  // `globs` refers into `loaded`, so `loaded` must stay alive for every use of `globs` below.
  ConfigLoad loaded = load_config(root);
  Config& config = loaded.config;
  const CompiledGlobs& globs = *loaded.globs;
  // --all overrides whatever the config file set for these four passes, before any detection runs.
  if (all) {
    config.dead_code.unused_imports = config.dead_code.unused_methods = config.dead_code.unused_properties = true;
    config.dead_code.unused_variables = true;
  }
  // The intake time covers the crawl and the parse together; loading the config is not included.
  auto start = platform::MonotonicClock::now();
  Expected<CrawlResult> crawl = crawl_sources(root, globs.exclude);
  if (!crawl) {
    std::fprintf(stderr, "crawl failed: %s\n", crawl.error().chain().c_str());
    return 1;
  }
  ParseOutcome parsed = parse_files(crawl->files);
  double intake_ms = platform::elapsed_ms(start);
  // Entry points declared in the root's pyproject are passed into the dead-code settings; when no
  // text is read, the hook is given an empty string.
  config.dead_code.pyproject_entry_modules =
      profile_for(Language::Python).dead_code_hooks.pyproject_entry_points(read_pyproject(root).text.value_or(""));
  std::vector<std::string> roots;
  for (const auto& configured : config.roots) roots.push_back(configured.string());
  FolderSourceRoots searched;
  ModuleGraph graph = build_module_graph(parsed.parsed, {}, roots, ScanRootNames{root, root}, searched);

  // The graph build stays outside this timer, so detect_ms is the detector alone.
  start = platform::MonotonicClock::now();
  std::vector<DeadCodeFinding> findings = detect_dead_code(graph, parsed.parsed, config.dead_code, RootedGlobs(globs.dead_code_entry_points, root));
  double detect_ms = platform::elapsed_ms(start);

  // Each pass is run again on its own after the full detection, with results discarded and only
  // times kept; take() restarts the lap each time, so each figure covers just the calls since the
  // previous take().
  if (all) {
    // Each pass again on its own, to see where the time goes.
    SettingsByLanguage settings(parsed.parsed, config.dead_code, RootedGlobs(globs.dead_code_entry_points, root));
    auto lap = platform::MonotonicClock::now();
    auto take = [&] {
      double ms = platform::elapsed_ms(lap);
      lap = platform::MonotonicClock::now();
      return ms;
    };
    find_unreferenced_symbols(graph, parsed.parsed, config.dead_code, settings);
    double main_ms = take();
    // Indexing module paths and selecting candidates are charged to the imports lap, since take()
    // is next called only after find_unused_imports.
    ModuleIndex modules = index_module_paths(graph);
    std::vector<const SourceFile*> candidates = select_candidate_files(parsed.parsed, settings);
    find_unused_imports(candidates, modules, graph, settings);
    double imports_ms = take();
    // The member-usage index gets its own lap so it is not mixed into the methods pass that reads
    // it.
    const OutsideBindings outside(graph, parsed.parsed);
    MemberUsage usage = analyze_member_usage(select_usage_files(parsed.parsed, settings), outside);
    double index_ms = take();
    collect_unused_methods(candidates, modules, usage, settings);
    double methods_ms = take();
    find_unused_properties(candidates, modules, outside);
    double properties_ms = take();
    fmt::print("passes: main {:.1f} ms, imports {:.1f} ms, member index {:.1f} ms, methods {:.1f} ms, properties {:.1f} ms\n",
               main_ms, imports_ms, index_ms, methods_ms, properties_ms);
  }

  // Counts per confidence tier and symbol kind; the enum values are used directly as indexes, so
  // this relies on Confidence having values 0 to 2 and SymbolKind 0 to 5.
  std::array<std::array<std::size_t, 6>, 3> counts{};
  for (const DeadCodeFinding& finding : findings) {
    ++counts[static_cast<int>(finding.confidence)][static_cast<int>(finding.kind)];
    // A finding is printed only when its tier's name equals the --list argument exactly.
    if (confidence_name(finding.confidence) == list) {
      fmt::print("{}:{} {} {} ({})\n", finding.file, finding.line, symbol_kind_name(finding.kind), finding.symbol,
                 finding.module);
    }
  }
  fmt::print("files {} parse+crawl {:.1f} ms, dead code {:.1f} ms, findings {}\n", parsed.parsed.size(), intake_ms,
             detect_ms, findings.size());
  for (int tier = 0; tier < 3; ++tier) {
    fmt::print("  {:<6}", confidence_name(static_cast<Confidence>(tier)));
    for (int kind = 0; kind < 6; ++kind) {
      fmt::print(" {} {:>5}", symbol_kind_name(static_cast<SymbolKind>(kind)), counts[tier][kind]);
    }
    fmt::print("\n");
  }
  return 0;
}
