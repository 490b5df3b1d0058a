#pragma once
// Which files under a repository are sources to analyse and which are tests, with the runner
// and the directory each test runs in.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "config/pyproject_read.h"
#include "crawl/directory_walk.h"
#include "findings/diagnostic.h"
#include "kestrove/kestrove_args.h"
#include "kestrove/selection_plan.h"
#include "util/error.h"

namespace ravlet {

struct DiscoveredTest {
  std::string path;
  std::string runner_root;
  TestRunner runner = TestRunner::pytest;
  friend bool operator==(const DiscoveredTest&, const DiscoveredTest&) = default;
};

struct TestDiscovery {
  std::vector<std::string> sources;   // path order
  std::vector<std::string> compiled_modules;  // beside the sources (CrawlResult), path order
  std::vector<DiscoveredTest> tests;  // path order; one file may appear under two runners
  // When pytest collects doctests from modules: the Python sources it would collect them from that
  // are not pytest tests by name, in path order. Those that hold a doctest are tests too.
  std::vector<std::string> doctest_candidates;
  // The configuration files discovery set aside for their size (pytest's, package.json), whose
  // notices the command shows as the scan shows its configuration's. pyproject.toml is among them
  // only when it was read apart from the configuration.
  std::vector<Diagnostic> set_aside;
  // The folders of pytest's `pythonpath` setting, joined onto the root; and whether the
  // configuration's `addopts` or the runner arguments set what pytest puts on the module path in a
  // way the selection does not follow.
  std::vector<std::string> pytest_pythonpath;
  bool pytest_module_path_unknown = false;
};

struct RunnerRoot {
  std::string dir;
  TestRunner runner = TestRunner::vitest;
};

// Walk problems are warned about on standard error and do not fail. The walk excludes the
// configuration's built-in exclude globs and nothing of the configuration itself. A package.json
// set aside for its size declares no runner.
// `runner_args` are what the runners get after the test paths: they may ask pytest for doctests.
// `pyproject`: the root's pyproject.toml as the command read it (ScanContext::pyproject).
Expected<TestDiscovery> discover_tests(const std::string& root, const PyprojectRead& pyproject, RunnerChoice choice,
                                       const std::vector<std::string>& runner_args, const WalkOptions& walk_options);

// Module doctests, as candidates `holds_doctest` accepts, become pytest tests run from `root`.
void add_doctest_modules(TestDiscovery& discovery, const std::string& root,
                         const std::function<bool(const std::string& path)>& holds_doctest);

bool package_declares_runner(const nlohmann::json& manifest, std::string_view name);
bool has_runner_config_file(const std::string& directory, std::string_view name);
// The deepest root whose directory holds `path`; of two equally deep ones the later.
const RunnerRoot* deepest_containing_root(std::string_view path, const std::vector<RunnerRoot>& roots);

}  // namespace ravlet
