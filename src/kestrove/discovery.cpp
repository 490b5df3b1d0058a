/*
 * Finds the sources and the tests of a repository. The walk keeps every supported source. The
 * runner roots come from the explicit choice or, for auto, from each package.json that declares
 * vitest or jest, with a config file at the root as the fallback. Pytest's configuration supplies
 * testpaths, pythonpath and the doctest setting. Each source is tried as a pytest test by name, as
 * a doctest candidate and as a JavaScript test under its deepest runner root, and the tests end in
 * path order without repeats; add_doctest_modules later turns the candidates the caller accepts
 * into tests.
 */
#include "kestrove/discovery.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "config/config.h"
#include "config/configuration_file.h"
#include "crawl/crawl.h"
#include "findings/diagnostic.h"
#include "kestrove/pytest_paths.h"
#include "platform/console.h"
#include "platform/dir.h"
#include "platform/path_kind.h"
#include "platform/paths.h"
#include "util/filesystem_path.h"
#include "util/json_read.h"
#include "util/path_components.h"
#include "util/path_order.h"
#include "util/reading_context.h"
#include "util/utf8_text.h"

namespace ravlet {
namespace {

constexpr std::string_view kManifestName = "package.json";
// A runner counts as declared when its name is a key in any of these sections.
constexpr std::array<std::string_view, 3> kDependencySections = {"dependencies", "devDependencies",
                                                                 "peerDependencies"};
// Appended to the runner's name: vitest.config.ts, jest.config.cjs and so on.
constexpr std::array<std::string_view, 6> kConfigSuffixes = {".config.js", ".config.mjs", ".config.cjs",
                                                             ".config.ts", ".config.mts", ".config.cts"};

bool in_test_paths(std::string_view path, const std::vector<std::string>& test_paths) {
  // With no testpaths set, every path qualifies.
  if (test_paths.empty()) return true;
  return std::any_of(test_paths.begin(), test_paths.end(),
                     [&](const std::string& test_path) { return path_starts_with(path, test_path); });
}

bool is_python_test_name(std::string_view path, const std::vector<std::string>& test_paths) {
  std::optional<std::string_view> name = final_component(path);
  if (!name || !is_valid_utf8(*name) || path_extension(path) != std::optional<std::string_view>("py")) return false;
  // test_a.py and a_test.py qualify; testing.py and test.py do not.
  const bool named_as_test =
      name->size() >= 5 && (name->starts_with("test_") || (name->size() >= 8 && name->ends_with("_test.py")));
  return named_as_test && in_test_paths(path, test_paths);
}

// pytest takes the doctests of every module it collects with --doctest-modules, except those of a
// setup.py or a __main__.py, which it never imports.
bool is_doctest_module_name(std::string_view path, const std::vector<std::string>& test_paths) {
  std::optional<std::string_view> name = final_component(path);
  if (!name || path_extension(path) != std::optional<std::string_view>("py")) return false;
  return *name != "setup.py" && *name != "__main__.py" && in_test_paths(path, test_paths);
}

void order_tests(std::vector<DiscoveredTest>& tests) {
  // Stable, so entries of the same path keep the order they were added in; std::unique then drops
  // only neighbouring entries with both the same path and the same runner, so a file under pytest
  // and under jest stays twice.
  std::stable_sort(tests.begin(), tests.end(),
                   [](const DiscoveredTest& a, const DiscoveredTest& b) { return compare_paths(a.path, b.path) < 0; });
  auto repeated = std::unique(tests.begin(), tests.end(), [](const DiscoveredTest& a, const DiscoveredTest& b) {
    return a.path == b.path && a.runner == b.runner;
  });
  tests.erase(repeated, tests.end());
}

bool has_javascript_test_marker(std::string_view path) {
  std::optional<std::string_view> name = final_component(path);
  // A name that is not UTF-8 is treated as empty, leaving only the __tests__ check.
  std::string_view file_name = name && is_valid_utf8(*name) ? *name : std::string_view();
  if (file_name.find(".test.") != std::string_view::npos || file_name.find(".spec.") != std::string_view::npos) {
    return true;
  }
  const std::vector<std::string_view> components = path_components(path);
  // Any __tests__ component marks the file, whatever its name: app/__tests__/util.ts is a test.
  return std::find(components.begin(), components.end(), "__tests__") != components.end();
}

Expected<std::vector<RunnerRoot>> roots_from_manifests(const std::string& root, const std::vector<std::string>& walked,
                                                       std::vector<Diagnostic>& set_aside) {
  std::vector<RunnerRoot> roots;
  // Only files named exactly package.json are read; a read, depth or parse failure ends the whole
  // discovery with an error.
  for (const std::string& file : walked) {
    if (final_component(file) != std::optional<std::string_view>(kManifestName)) continue;
    Expected<ConfigurationFileRead> read =
        with_reading_context(read_configuration_file(path_from_utf8(file)), path_from_utf8(file));
    if (!read) return std::move(read).error();
    // The notice goes onto the caller's list and the file adds no root.
    if (read->set_aside) {
      set_aside.push_back(std::move(*read->set_aside));
      continue;
    }
    const std::string& text = *read->text;
    // Nested too deep, a manifest counts as unreadable.
    Expected<JsonText> checked = with_reading_context(JsonText::check(text), path_from_utf8(file));
    if (!checked) return std::move(checked).error();
    Expected<nlohmann::json> manifest = parse_json(*checked);
    if (!manifest) return std::move(manifest).error().context(fmt::format("parsing {}", file));
    std::optional<TestRunner> runner;
    // vitest wins when a manifest declares both.
    if (package_declares_runner(*manifest, "vitest")) {
      runner = TestRunner::vitest;
    } else if (package_declares_runner(*manifest, "jest")) {
      runner = TestRunner::jest;
    }
    std::optional<std::string_view> parent = parent_path(file);
    // The root is the manifest's folder; a manifest with no parent folder adds none.
    if (runner && parent) roots.push_back(RunnerRoot{std::string(*parent), *runner});
  }
  // The root's config files are looked at only when no manifest declared a runner, vitest's first.
  if (roots.empty()) {
    if (has_runner_config_file(root, "vitest")) {
      roots.push_back(RunnerRoot{root, TestRunner::vitest});
    } else if (has_runner_config_file(root, "jest")) {
      roots.push_back(RunnerRoot{root, TestRunner::jest});
    }
  }
  return roots;
}

}  // namespace

bool package_declares_runner(const nlohmann::json& manifest, std::string_view name) {
  // Anything but a JSON object declares nothing.
  if (!manifest.is_object()) return false;
  const std::string key(name);
  for (std::string_view section : kDependencySections) {
    auto found = manifest.find(std::string(section));
    if (found != manifest.end() && found->is_object() && found->contains(key)) return true;
  }
  auto scripts = manifest.find("scripts");
  if (scripts == manifest.end() || !scripts->is_object()) return false;
  // Scripts match by substring: {"test": "vitest run"} declares vitest, and any script text
  // containing "jest" declares jest.
  return std::any_of(scripts->begin(), scripts->end(), [&](const nlohmann::json& script) {
    return script.is_string() && script.get_ref<const std::string&>().find(key) != std::string::npos;
  });
}

bool has_runner_config_file(const std::string& directory, std::string_view name) {
  return std::any_of(kConfigSuffixes.begin(), kConfigSuffixes.end(), [&](std::string_view suffix) {
    const std::string file = platform::join_path(directory, fmt::format("{}{}", name, suffix));
    // Only a regular file counts; a directory with such a name does not.
    return platform::path_kind(file) == platform::PathKind::regular_file;
  });
}

const RunnerRoot* deepest_containing_root(std::string_view path, const std::vector<RunnerRoot>& roots) {
  const RunnerRoot* chosen = nullptr;
  std::size_t chosen_depth = 0;
  for (const RunnerRoot& root : roots) {
    if (!path_starts_with(path, root.dir)) continue;
    const std::size_t depth = path_component_count(root.dir);
    // `>=` lets an equally deep later root replace an earlier one; with roots /r and /r/web,
    // /r/web/a.test.ts gets /r/web.
    if (chosen == nullptr || depth >= chosen_depth) {
      chosen = &root;
      chosen_depth = depth;
    }
  }
  return chosen;
}

Expected<TestDiscovery> discover_tests(const std::string& root, const PyprojectRead& pyproject, RunnerChoice choice,
                                       const std::vector<std::string>& runner_args, const WalkOptions& walk_options) {
  // Only the built-in exclude globs; a failure to compile them is returned as an error.
  Expected<GlobSet> excludes =
      compile_globs(std::vector<std::string>(DEFAULT_EXCLUDE_GLOBS.begin(), DEFAULT_EXCLUDE_GLOBS.end()));
  if (!excludes) return std::move(excludes).error();
  Expected<CrawlResult> walked = crawl_sources_with_manifests(root, *excludes, walk_options);
  if (!walked) return std::move(walked).error();
  // Walk problems only print; discovery goes on with what was walked.
  for (const Diagnostic& problem : walked->errors) {
    platform::write_stderr(fmt::format("ravlet kestrove: discovery: {}\n", terminal_message_text(problem)));
  }

  TestDiscovery discovery;
  for (const std::string& file : walked->files) {
    if (is_supported_source(file)) discovery.sources.push_back(file);
  }
  discovery.compiled_modules = std::move(walked->compiled_modules);

  std::vector<RunnerRoot> roots;
  // An explicit vitest or jest choice makes the repository root the only runner root; pytest gives
  // none, so no JavaScript test is found.
  switch (choice) {
    case RunnerChoice::vitest: roots.push_back(RunnerRoot{root, TestRunner::vitest}); break;
    case RunnerChoice::jest: roots.push_back(RunnerRoot{root, TestRunner::jest}); break;
    case RunnerChoice::pytest: break;
    case RunnerChoice::auto_: {
      Expected<std::vector<RunnerRoot>> found = roots_from_manifests(root, walked->files, discovery.set_aside);
      if (!found) return std::move(found).error();
      roots = std::move(*found);
      break;
    }
  }

  // Read whatever the choice, so its set-aside notices and module path settings are kept even when
  // pytest runs no test.
  Expected<PytestConfiguration> pytest = read_pytest_configuration(root, pyproject, discovery.set_aside);
  if (!pytest) return std::move(pytest).error();
  const std::vector<std::string>& test_paths = pytest->testpaths;
  discovery.pytest_pythonpath = pytest->pythonpath;
  discovery.pytest_module_path_unknown = pytest->module_path_unknown || leaves_module_path_unknown(runner_args);

  const bool pytest_allowed = choice == RunnerChoice::auto_ || choice == RunnerChoice::pytest;
  // Module doctests come from the configuration or from the runner arguments.
  const bool module_doctests =
      pytest_allowed && (pytest->doctest_modules || asks_for_module_doctests(runner_args));
  for (const std::string& source : discovery.sources) {
    // A pytest test by name is never also a doctest candidate, but it can still be a JavaScript
    // test as well, giving it two runners.
    if (pytest_allowed && is_python_test_name(source, test_paths)) {
      discovery.tests.push_back(DiscoveredTest{source, root, TestRunner::pytest});
    } else if (module_doctests && is_doctest_module_name(source, test_paths)) {
      discovery.doctest_candidates.push_back(source);
    }
    if (has_javascript_test_marker(source)) {
      // A JavaScript test outside every runner root is dropped.
      if (const RunnerRoot* runner_root = deepest_containing_root(source, roots)) {
        discovery.tests.push_back(DiscoveredTest{source, runner_root->dir, runner_root->runner});
      }
    }
  }
  order_tests(discovery.tests);
  return discovery;
}

void add_doctest_modules(TestDiscovery& discovery, const std::string& root,
                         const std::function<bool(const std::string& path)>& holds_doctest) {
  // The candidate list is left as it is; tests are reordered only when something was added, since
  // the new ones go on the end.
  bool added = false;
  for (const std::string& candidate : discovery.doctest_candidates) {
    if (!holds_doctest(candidate)) continue;
    discovery.tests.push_back(DiscoveredTest{candidate, root, TestRunner::pytest});
    added = true;
  }
  if (added) order_tests(discovery.tests);
}

}  // namespace ravlet
