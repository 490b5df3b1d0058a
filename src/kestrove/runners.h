#pragma once
// Turning the selected tests into runner commands, and running them one after another.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kestrove/discovery.h"
#include "kestrove/selection_plan.h"
#include "util/error.h"
#include "util/path_order.h"

namespace ravlet {

// One invocation per (runner, runner root), runners in value order, roots in path order.
std::vector<RunnerInvocation> build_runner_invocations(const std::string& repository_root,
                                                       const std::vector<DiscoveredTest>& discovered,
                                                       const std::set<std::string, PathOrder>& selected);

// The project's own copy of the runner when there is one, else the bare name for a search-path lookup.
std::string runner_program_path(const std::string& repository_root, const std::string& runner_root, TestRunner runner);
std::string node_bin_path(std::string_view directory, std::string_view program_name);
std::vector<std::string> runner_prefix_args(TestRunner runner);

// True when some runner exited with a status other than 0. A runner that cannot be started
// stops the run with an error.
Expected<bool> run_test_invocations(const SelectionReport& report, const std::vector<std::string>& runner_args);

}  // namespace ravlet
