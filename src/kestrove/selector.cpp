#include "kestrove/selector.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <initializer_list>
#include <limits>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <span>

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include "analysis_cache/incremental_parse.h"
#include "config/load.h"
#include "diff/git_time_budget.h"
#include "scan_context/scan_context.h"
#include "util/path_components.h"
#include "kestrove/change_set.h"
#include "kestrove/data_files.h"
#include "kestrove/package_importers.h"
#include "kestrove/pytest_module_path.h"
#include "kestrove/runners.h"
#include "platform/console.h"
#include "platform/path_kind.h"
#include "spine/impact/change_impact.h"
#include "spine/parser/parse_driver.h"
#include "util/utf8_text.h"

namespace ravlet {
namespace {

constexpr std::string_view kNoTestsDiscovered = "no pytest, Vitest, or Jest test files were discovered";
constexpr std::string_view kIncompleteParsing = "incomplete parsing could hide an affected test";
constexpr std::string_view kFullRequested = "full-suite execution was explicitly requested";
constexpr std::string_view kSourceUnavailable = "a changed source file is unavailable for graph analysis";
constexpr std::string_view kNoProvableDependency = "changed source code has no provable test dependency";
constexpr std::string_view kDataWithoutTests = "changed data file has no provable test dependency";
constexpr std::string_view kModulePathOption =
    "a pytest option sets its module path in a way the selection does not follow";
constexpr std::string_view kModulePathChanged =
    "a conftest or test file changes sys.path, so an import may load a file the selection cannot see";

constexpr std::array<std::string_view, 7> kGraphSourceExtensions = {"py", "js", "jsx", "mjs", "cjs", "ts", "tsx"};

// The sources read once, as a scan's fingerprint stage reads them, for the computed-import scan
// and the parse alike. A file that cannot be read is a parse failure and has no computed imports.
struct ReadSources {
  std::vector<SourceFingerprint> read;  // discovery's order
  std::vector<Diagnostic> failed;
};

ReadSources read_sources(const std::vector<std::string>& paths) {
  std::vector<std::optional<Expected<SourceFingerprint>>> results(paths.size());
  tbb::parallel_for(std::size_t{0}, paths.size(),
                    [&](std::size_t index) { results[index] = fingerprint_source(paths[index]); });
  ReadSources sources;
  for (std::size_t index = 0; index < paths.size(); ++index) {
    Expected<SourceFingerprint>& result = *results[index];
    if (result) {
      sources.read.push_back(std::move(*result));
    } else {
      sources.failed.push_back(Diagnostic{Stage::parse, paths[index], result.error().chain()});
    }
  }
  return sources;
}

struct DynamicImportScan {
  DynamicImportsByPath records;
  // A file that could not be scanned for want of memory may import what nothing else shows.
  bool incomplete = false;
};

DynamicImportScan scan_dynamic_imports(const std::vector<SourceFingerprint>& sources) {
  std::vector<std::optional<FileDynamicImports>> scanned(sources.size());
  const std::vector<std::size_t> short_of_memory = parse_each(
      sources.size(), [&](std::size_t index) { return std::uint64_t{sources[index].content.size()}; },
      [&](std::size_t index, SourceParser& parser) {
        scanned[index].reset();
        try {
          scanned[index] = scan_text_for_dynamic_imports(sources[index].path, sources[index].content, parser);
        } catch (const std::bad_alloc&) {
          parser.note_memory_stop();
        }
      });
  DynamicImportScan scan;
  scan.incomplete = !short_of_memory.empty();
  for (std::optional<FileDynamicImports>& record : scanned) {
    if (record) {
      std::string path = record->path;
      scan.records.insert_or_assign(std::move(path), std::move(*record));
    }
  }
  return scan;
}

// The graph sees computed imports known in full as ordinary imports.
void merge_exact_dynamic_imports(std::vector<SourceFile>& files, const DynamicImportsByPath& records) {
  for (SourceFile& file : files) {
    auto record = records.find(file.path);
    if (record == records.end() || record->second.imports.empty()) continue;
    auto facts = std::make_shared<SourceFacts>(*file.facts);
    facts->imports.insert(facts->imports.end(), record->second.imports.begin(), record->second.imports.end());
    file.facts = std::move(facts);
  }
}

bool is_unavailable_source(const std::string& path) {
  return is_graph_source_path(path) && platform::path_kind(path) == platform::PathKind::absent;
}

// The doctests of modules are tests when pytest collects them; a module holds one only where its
// text shows a prompt.
void add_doctest_tests(TestDiscovery& discovery, const std::string& root, const std::vector<SourceFingerprint>& sources) {
  if (discovery.doctest_candidates.empty()) return;
  TextSet with_prompt;
  for (const SourceFingerprint& source : sources) {
    if (source.content.find(">>>") != std::string::npos) with_prompt.insert(source.path);
  }
  add_doctest_modules(discovery, root, [&](const std::string& path) { return with_prompt.contains(path); });
}

// Whether a conftest.py among the sources changes the module path itself, anywhere (its hooks run
// before pytest collects a test), or a pytest test module does so as pytest imports it: a test
// that sets the path for itself while it runs, as tests of module loading do, leaves the imports
// of the others alone.
bool pytest_files_change_module_path(const std::vector<SourceFingerprint>& sources,
                                     const std::vector<DiscoveredTest>& tests) {
  TextSet pytest_tests;
  for (const DiscoveredTest& test : tests) {
    if (test.runner == TestRunner::pytest) pytest_tests.insert(test.path);
  }
  return std::any_of(sources.begin(), sources.end(), [&](const SourceFingerprint& source) {
    if (final_component(source.path) == std::optional<std::string_view>("conftest.py")) {
      return changes_module_path(source.content, false);
    }
    return pytest_tests.contains(source.path) && changes_module_path(source.content, true);
  });
}

// Calls `visit(importer, computed)` for each importer of `node` the selection follows: the runtime
// imports, the implicit importers and the computed imports, `computed` for the last. The walk
// towards the tests and the question which modules reach one both ask here, so they never part.
template <typename Visit>
void for_each_importer(const ImporterGraph& importers, NodeIndex node, Visit visit) {
  for (EdgeIndex edge_index : importers.graph.incoming(node)) {
    const ImportEdge& edge = importers.graph.edge(edge_index);
    if (!edge.record.type_only) visit(edge.source, false);
  }
  if (auto implicit = importers.implicit.find(node); implicit != importers.implicit.end()) {
    for (NodeIndex importer : implicit->second) visit(importer, false);
  }
  if (auto edges = importers.computed.find(node); edges != importers.computed.end()) {
    for (const ReverseEdge& edge : edges->second) visit(edge.importer, edge.dynamic);
  }
}

void enter_reach(ReachMap& reach, const std::string& path, Reach found) {
  auto [entry, inserted] = reach.try_emplace(path, found);
  if (inserted) return;
  if (found.distance < entry->second.distance) {
    entry->second = found;
  } else {
    entry->second.dynamic = entry->second.dynamic || found.dynamic;
  }
}

// What counts as importing a module although no import says so, for the tests to run.
ImplicitImporters implicit_importers(const ModuleGraph& graph, PackagesAbove& packages_above,
                                     std::initializer_list<ImplicitImporters> more) {
  ImplicitImporters importers = package_importers(graph, packages_above);
  for (const ImplicitImporters& added : more) {
    for (const auto& [module, users] : added) {
      std::vector<NodeIndex>& into = importers[module];
      into.insert(into.end(), users.begin(), users.end());
    }
  }
  return importers;
}

// What pytest's run sees besides the graph: the files it was handed and what its configuration
// puts on the module path.
struct PytestRun {
  std::span<const SourceFile> files;
  std::span<const std::string> pythonpath;
  PathProbes& probes;  // the graph's
};

// Everything the selection walks from a changed file towards the tests, built once.
class TestWalks {
 public:
  TestWalks(const ModuleGraph& graph, const TestIndex& tests, const std::vector<DiscoveredTest>& discovered,
            const DynamicImportsByPath& dynamic_imports, const PytestRun& pytest, std::string_view root)
      : graph_(graph), tests_(tests), path_to_node_(module_index_by_path(graph)) {
    for (const auto& [path, test] : tests) {
      if (auto node = path_to_node_.find(path); node != path_to_node_.end()) test_modules_.emplace(node->second, path);
    }
    std::vector<NodeIndex> pytest_modules;
    for (const DiscoveredTest& test : discovered) {
      auto node = path_to_node_.find(test.path);
      if (test.runner == TestRunner::pytest && node != path_to_node_.end()) pytest_modules.push_back(node->second);
    }
    FolderTree conftest_folders;
    // The package importers and the computed imports both ask which packages run above a module.
    PackagesAbove packages_above(graph);
    has_pytest_tests_ = !pytest_modules.empty();
    const std::vector<std::string> module_path =
        pytest_module_path(graph, pytest_modules, pytest.pythonpath, root, pytest.probes);
    implicit_ = implicit_importers(graph, packages_above,
                                   {conftest_importers(graph, pytest_modules, conftest_folders),
                                    pytest_path_importers(graph, pytest.files, path_to_node_, module_path)});
    computed_ = build_reverse_dependency_map(graph, dynamic_imports, path_to_node_, root, packages_above);
  }

  bool is_module(const std::string& path) const { return path_to_node_.contains(path); }
  bool has_pytest_tests() const { return has_pytest_tests_; }

  // Every module and test, the files that may read a data file.
  std::vector<std::string> code_files() const {
    std::vector<std::string> files;
    files.reserve(path_to_node_.size() + tests_.size());
    for (const auto& [path, node] : path_to_node_) files.push_back(path);
    for (const auto& [path, test] : tests_) files.push_back(path);
    return files;
  }

  std::vector<std::string> test_files() const {
    std::vector<std::string> files;
    files.reserve(tests_.size());
    for (const auto& [path, test] : tests_) files.push_back(path);
    return files;
  }

  // Enters each test that `files` reach, `start_distance` hops from the change: a test among them
  // at that distance, and each test the walk from their modules meets.
  void enter_reached_tests(const std::vector<std::string>& files, std::uint64_t start_distance,
                           ReachMap& reach) const {
    std::vector<NodeIndex> starts;
    for (const std::string& path : files) {
      if (tests_.contains(path)) enter_reach(reach, path, Reach{start_distance, false});
      if (auto node = path_to_node_.find(path); node != path_to_node_.end()) starts.push_back(node->second);
    }
    reverse_dependency_walk(starts, start_distance, importers(), test_modules_, reach);
  }

  // Whether any of `files` is a test or a module from which the walk meets one.
  bool reaches_a_test(const std::vector<std::string>& files) {
    if (!reaching_tests_) reaching_tests_ = nodes_reaching_tests(importers(), test_modules_);
    return std::any_of(files.begin(), files.end(), [&](const std::string& path) {
      if (tests_.contains(path)) return true;
      auto node = path_to_node_.find(path);
      return node != path_to_node_.end() && (*reaching_tests_)[node->second];
    });
  }

 private:
  ImporterGraph importers() const { return ImporterGraph{graph_, implicit_, computed_}; }

  const ModuleGraph& graph_;
  const TestIndex& tests_;
  PathToNode path_to_node_;
  TestModules test_modules_;
  ImplicitImporters implicit_;
  ReverseDependencyMap computed_;
  std::optional<std::vector<bool>> reaching_tests_;
  bool has_pytest_tests_ = false;
};

// The configuration files set aside for their size, as a scan names them. The configuration's
// other problems only widen the selection, as they always did.
void tell_set_aside_files(const ConfigLoad& configuration, const std::vector<Diagnostic>& discovery) {
  if (configuration.too_large) platform::write_stderr(format_diagnostic_line(*configuration.too_large) + "\n");
  for (const Diagnostic& notice : discovery) platform::write_stderr(format_diagnostic_line(notice) + "\n");
}

}  // namespace

bool is_graph_source_path(std::string_view path) {
  std::optional<std::string_view> extension = path_extension(path);
  if (!extension || !is_valid_utf8(*extension)) return false;
  return std::find(kGraphSourceExtensions.begin(), kGraphSourceExtensions.end(), *extension) !=
         kGraphSourceExtensions.end();
}

void reverse_dependency_walk(const std::vector<NodeIndex>& starts, std::uint64_t start_distance,
                             const ImporterGraph& importers, const TestModules& test_modules, ReachMap& reach) {
  constexpr std::uint64_t kUnreached = std::numeric_limits<std::uint64_t>::max();
  const ModuleGraph& graph = importers.graph;
  const std::size_t count = graph.node_count();
  // Each node twice: reached by imports alone (slot `node`), and by a way that crossed a computed
  // import (slot `count + node`), so a test keeps both its shortest distance and the mark.
  std::vector<std::uint64_t> distance(2 * count, kUnreached);
  std::vector<std::size_t> queue;
  auto arrive = [&](NodeIndex node, bool computed, std::uint64_t at) {
    const std::size_t slot = computed ? count + node : node;
    if (distance[slot] != kUnreached || graph.node(node).external) return;
    distance[slot] = at;
    queue.push_back(slot);
  };
  for (NodeIndex start : starts) arrive(start, false, start_distance);
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const std::size_t slot = queue[head];
    const bool computed = slot >= count;
    const NodeIndex node = static_cast<NodeIndex>(computed ? slot - count : slot);
    const std::uint64_t next = distance[slot] + 1;
    for_each_importer(importers, node, [&](NodeIndex importer, bool through_computed) {
      arrive(importer, computed || through_computed, next);
    });
  }
  for (const auto& [node, path] : test_modules) {
    const std::uint64_t plain = distance[node];
    const std::uint64_t computed = distance[count + node];
    if (plain == kUnreached && computed == kUnreached) continue;
    enter_reach(reach, path, Reach{std::min(plain, computed), computed != kUnreached});
  }
}

std::vector<bool> nodes_reaching_tests(const ImporterGraph& importers, const TestModules& test_modules) {
  const ModuleGraph& graph = importers.graph;
  // What each node imports, of every kind the walk follows backwards.
  std::vector<std::vector<NodeIndex>> imported_by(graph.node_count());
  for (NodeIndex node = 0; node < graph.node_count(); ++node) {
    for_each_importer(importers, node, [&](NodeIndex importer, bool) { imported_by[importer].push_back(node); });
  }
  std::vector<bool> reaching(graph.node_count(), false);
  std::vector<NodeIndex> queue;
  auto arrive = [&](NodeIndex node) {
    if (reaching[node] || graph.node(node).external) return;
    reaching[node] = true;
    queue.push_back(node);
  };
  for (const auto& [node, path] : test_modules) arrive(node);
  for (std::size_t head = 0; head < queue.size(); ++head) {
    for (NodeIndex imported : imported_by[queue[head]]) arrive(imported);
  }
  return reaching;
}

std::optional<SelectedTest> to_selected_test(const std::string& path, const Reach& reach, const TestIndex& tests,
                                             bool full_suite, bool full_requested) {
  auto test = tests.find(path);
  if (test == tests.end()) return std::nullopt;
  SelectionReason reason = SelectionReason::transitive_dependency;
  if (full_suite) {
    reason = full_requested ? SelectionReason::full_requested : SelectionReason::safety_fallback;
  } else if (reach.distance == 0) {
    reason = SelectionReason::changed_test;
  } else if (reach.dynamic) {
    reason = SelectionReason::dynamic_import;
  } else if (reach.distance == 1) {
    reason = SelectionReason::direct_dependency;
  }
  return SelectedTest{path, test->second.runner, reason, reach.distance};
}

std::vector<SelectedTest> collect_selected_tests(const ReachMap& reach, const TestIndex& tests, bool full_suite,
                                                 bool full_requested) {
  std::vector<SelectedTest> selected;
  for (const auto& [path, entry] : reach) {
    if (auto test = to_selected_test(path, entry, tests, full_suite, full_requested)) selected.push_back(*test);
  }
  std::stable_sort(selected.begin(), selected.end(),
                   [](const SelectedTest& a, const SelectedTest& b) { return compare_paths(a.file, b.file) < 0; });
  return selected;
}

Expected<SelectionReport> select_affected_tests(const std::string& root, const KestroveArgs& args,
                                               const ScanEnvironment& environment) {
  const auto start = std::chrono::steady_clock::now();

  // Every Git run of the command is here, before its scan context can be built: the change set
  // names the root.
  GitTimeBudget git_time;
  Expected<ChangeSet> change_set = resolve_change_set(root, args.base, args.staged, args.changed_files, git_time);
  if (!change_set) return std::move(change_set).error();
  // The repository the change set names is the root of everything below. A command keeps
  // nothing between scans.
  const ScanContext context(change_set->root, environment, nullptr);
  Expected<TestDiscovery> discovery =
      discover_tests(change_set->root, context.pyproject(), args.runner, args.runner_args, context.walk_options());
  if (!discovery) return std::move(discovery).error();
  tell_set_aside_files(context.config().load, discovery->set_aside);
  if (discovery->tests.empty() && discovery->doctest_candidates.empty()) return Error(std::string(kNoTestsDiscovered));

  ReadSources sources = read_sources(discovery->sources);
  add_doctest_tests(*discovery, change_set->root, sources.read);
  if (discovery->tests.empty()) return Error(std::string(kNoTestsDiscovered));
  DynamicImportScan dynamic_scan = scan_dynamic_imports(sources.read);
  const DynamicImportsByPath dynamic_imports = std::move(dynamic_scan.records);
  std::uint64_t total_unresolved = 0;
  for (const auto& [path, record] : dynamic_imports) total_unresolved += record.unresolved;

  // The selection follows imports and reads no other fact.
  ParseOutcome parsed = parse_fingerprinted_sources(sources.read, nullptr, ParseOptions{.imports_only = true});
  parsed.failed.insert(parsed.failed.end(), std::make_move_iterator(sources.failed.begin()),
                       std::make_move_iterator(sources.failed.end()));
  const bool module_path_changed = pytest_files_change_module_path(sources.read, discovery->tests);
  sources.read.clear();
  merge_exact_dynamic_imports(parsed.parsed, dynamic_imports);
  const ConfigLoad& loaded = context.config().load;
  FolderSourceRoots searched;
  const ModuleGraph graph =
      build_module_graph(parsed.parsed, discovery->compiled_modules, graph_roots(loaded.config),
                         ScanRootNames{context.root(), context.stored_root()}, searched);

  std::vector<std::string> reasons = change_set->reasons;
  if (!loaded.diagnostics.empty() || !parsed.failed.empty() || dynamic_scan.incomplete) {
    reasons.emplace_back(kIncompleteParsing);
  }
  if (args.full) reasons.emplace_back(kFullRequested);

  TestIndex test_index;
  for (const DiscoveredTest& test : discovery->tests) test_index.insert_or_assign(test.path, test);
  TestWalks walks(graph, test_index, discovery->tests, dynamic_imports,
                  PytestRun{parsed.parsed, discovery->pytest_pythonpath, searched.probes()}, change_set->root);

  ReachMap reach;
  walks.enter_reached_tests(change_set->changed_files, 0, reach);
  std::uint64_t walked = 0;
  std::vector<std::string> data_files;
  for (const std::string& path : change_set->changed_files) {
    if (walks.is_module(path)) {
      ++walked;
    } else if (is_unavailable_source(path)) {
      reasons.emplace_back(kSourceUnavailable);
    } else if (!test_index.contains(path)) {
      data_files.push_back(path);
    }
  }
  // A module or test that reads a changed data file is one hop from it, as if it imported it.
  bool unread_data = false;
  if (!data_files.empty()) {
    const std::vector<std::string> code_files = walks.code_files();
    const std::vector<std::string> test_files = walks.test_files();
    std::vector<std::string> readers;
    for (DataFileReaders& group : data_file_readers(data_files, code_files, test_files, change_set->root)) {
      // The tests below read the file only perhaps: they prove nothing where its readers reach no test.
      if (!group.readers.empty() && !walks.reaches_a_test(group.readers)) unread_data = true;
      readers.insert(readers.end(), std::make_move_iterator(group.readers.begin()),
                     std::make_move_iterator(group.readers.end()));
      readers.insert(readers.end(), std::make_move_iterator(group.tests_below.begin()),
                     std::make_move_iterator(group.tests_below.end()));
    }
    walks.enter_reached_tests(readers, 1, reach);
  }
  // What a changed module's importers load depends on the module path, which pytest's run may set
  // where the selection cannot see.
  if (walked > 0 && walks.has_pytest_tests()) {
    if (discovery->pytest_module_path_unknown) reasons.emplace_back(kModulePathOption);
    if (module_path_changed) reasons.emplace_back(kModulePathChanged);
  }
  sort_unique_reasons(reasons);
  if (walked > 0 && reach.empty()) reasons.emplace_back(kNoProvableDependency);
  if (unread_data) reasons.emplace_back(kDataWithoutTests);

  std::set<std::string, PathOrder> changed(change_set->changed_files.begin(), change_set->changed_files.end());
  std::uint64_t relevant_unresolved = 0;
  for (const auto& [path, record] : dynamic_imports) {
    if (changed.contains(path) || reach.contains(path)) relevant_unresolved += record.unresolved;
  }
  if (relevant_unresolved > 0) {
    reasons.push_back(
        fmt::format("{} relevant computed dynamic import(s) could not be resolved safely", relevant_unresolved));
  }
  if (args.strict_dynamic && total_unresolved > 0) {
    reasons.push_back(fmt::format("strict dynamic safety found {} unresolved computed import(s)", total_unresolved));
  }

  const bool full_suite = !reasons.empty();
  if (full_suite) {
    reach.clear();
    for (const DiscoveredTest& test : discovery->tests) reach.insert_or_assign(test.path, Reach{0, false});
  }

  SelectionReport report;
  report.selected = collect_selected_tests(reach, test_index, full_suite, args.full);
  std::set<std::string, PathOrder> selected_paths;
  for (const auto& [path, entry] : reach) selected_paths.insert(path);
  report.runners = build_runner_invocations(change_set->root, discovery->tests, selected_paths);
  report.repository = change_set->root;
  report.changed_files = change_set->changed_files;
  report.discovered_tests = discovery->tests.size();
  report.full_suite = full_suite;
  report.fallback_reasons = std::move(reasons);
  report.unresolved_dynamic_imports = total_unresolved;
  report.selection_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  return report;
}

}  // namespace ravlet
