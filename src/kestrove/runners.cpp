/*
 * Turns the selected tests into runner commands and runs them. Selected tests are grouped by
 * runner and runner root, and each group's paths are sorted. Each group gets a program path,
 * preferring a copy installed in the project, plus the runner's leading arguments. The invocations
 * then run one at a time in their roots, sharing this process's terminal streams. The result is
 * true when any runner exited unsuccessfully.
 */
#include "kestrove/runners.h"

#include <algorithm>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "platform/path_kind.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/program_names.h"
#include "platform/stdout_line.h"

namespace ravlet {
namespace {

constexpr std::string_view kNoAffectedTests = "ravlet kestrove: no affected tests";

// Map key order: runner by enum value first, then root by compare_paths, so iterating the groups
// yields invocations in that order.
struct GroupOrder {
  bool operator()(const std::pair<TestRunner, std::string>& a, const std::pair<TestRunner, std::string>& b) const {
    if (a.first != b.first) return a.first < b.first;
    return compare_paths(a.second, b.second) < 0;
  }
};

// Only a regular file counts; an absent path or a directory is passed over.
bool is_regular_file(const std::string& path) { return platform::path_kind(path) == platform::PathKind::regular_file; }

}  // namespace

std::string node_bin_path(std::string_view directory, std::string_view program_name) {
  // For directory "web" and program "jest" this gives "jest.cmd" joined under
  // "web/node_modules/.bin".
  return platform::join_path(platform::join_path(directory, "node_modules/.bin"), fmt::format("{}.cmd", program_name));
}

// Arguments placed before the test paths; pytest takes the paths bare.
std::vector<std::string> runner_prefix_args(TestRunner runner) {
  switch (runner) {
    case TestRunner::pytest: return {};
    case TestRunner::vitest: return {"run"};
    case TestRunner::jest: return {"--runTestsByPath"};
  }
  // Reached only for a value outside the enumerators.
  return {};
}

std::string runner_program_path(const std::string& repository_root, const std::string& runner_root,
                                TestRunner runner) {
  const std::string_view name = runner_text(runner);
  // Each place is tried with the Windows names first, then with this platform's own names.
  std::vector<std::string> candidates;
  // The native form is skipped when it spells the same path as the Windows form, so no file is
  // probed twice.
  auto add = [&](std::string windows_form, std::string native_form) {
    candidates.push_back(std::move(windows_form));
    if (native_form != candidates.back()) candidates.push_back(std::move(native_form));
  };
  // The runner root comes before the repository root, so a nested project's own install wins over
  // one at the repository.
  for (const std::string* directory : {&runner_root, &repository_root}) {
    add(node_bin_path(*directory, name),
        platform::join_path(platform::join_path(*directory, "node_modules/.bin"),
                            platform::node_launcher_file_name(name)));
  }
  // Only pytest looks into virtual environments, and only under the runner root, ".venv" before
  // "venv".
  if (runner == TestRunner::pytest) {
    for (std::string_view environment : {".venv", "venv"}) {
      const std::string environment_dir = platform::join_path(runner_root, environment);
      add(platform::join_path(environment_dir, fmt::format("Scripts/{}.exe", name)),
          platform::join_path(environment_dir, platform::virtual_environment_program(name)));
    }
  }
  // The first candidate that is a regular file wins; it can be moved out because the list is
  // discarded.
  for (std::string& candidate : candidates) {
    if (is_regular_file(candidate)) return std::move(candidate);
  }
  // The bare name is left for the process launch to look up on the search path.
  return std::string(name);
}

std::vector<RunnerInvocation> build_runner_invocations(const std::string& repository_root,
                                                       const std::vector<DiscoveredTest>& discovered,
                                                       const std::set<std::string, PathOrder>& selected) {
  std::map<std::pair<TestRunner, std::string>, std::vector<std::string>, GroupOrder> groups;
  for (const DiscoveredTest& test : discovered) {
    // Tests outside the selection are dropped; a group exists only if it has at least one selected
    // test.
    if (selected.contains(test.path)) groups[{test.runner, test.runner_root}].push_back(test.path);
  }
  std::vector<RunnerInvocation> invocations;
  for (auto& [key, tests] : groups) {
    // Within a group the tests would otherwise keep discovery order.
    std::stable_sort(tests.begin(), tests.end(), PathOrder{});
    invocations.push_back(RunnerInvocation{key.first, key.second,
                                           runner_program_path(repository_root, key.second, key.first),
                                           runner_prefix_args(key.first), std::move(tests)});
  }
  return invocations;
}

Expected<bool> run_test_invocations(const SelectionReport& report, const std::vector<std::string>& runner_args) {
  if (report.runners.empty()) {
    // A failure to print is returned as the error; otherwise no runners means nothing failed.
    if (Status printed = print_stdout_line(kNoAffectedTests); !printed) return std::move(printed).error();
    return false;
  }
  bool failed = false;
  for (const RunnerInvocation& invocation : report.runners) {
    platform::ProcessSpec spec;
    spec.program = invocation.program;
    spec.args = invocation.prefix_args;
    // Argument order is prefix arguments, then test paths, then the caller's runner arguments.
    spec.args.insert(spec.args.end(), invocation.tests.begin(), invocation.tests.end());
    spec.args.insert(spec.args.end(), runner_args.begin(), runner_args.end());
    spec.working_directory = invocation.root;
    spec.stdin_mode = platform::ChildStream::inherited;
    spec.stdout_mode = platform::ChildStream::inherited;
    spec.stderr_mode = platform::ChildStream::inherited;
    // The runner owns the terminal while it runs: Ctrl-C must reach it, and a suite takes as
    // long as it takes.
    spec.own_process_group = false;
    Expected<platform::ProcessResult> run = platform::run_process(spec);
    // A runner that cannot start ends the whole run at once, and later invocations are never
    // started.
    if (!run) {
      return std::move(run).error().context(
          fmt::format("starting {} at {} (install it in the project or select another runner)",
                      runner_text(invocation.kind), invocation.program));
    }
    // A failing runner does not stop the loop, so every remaining invocation still runs.
    if (!run->succeeded()) failed = true;
  }
  return failed;
}

}  // namespace ravlet
