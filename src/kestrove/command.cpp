/*
 * Runs the kestrove command. The given path, or the current directory, is canonicalised and the
 * affected tests are selected. File names that are not UTF-8 are warned about on standard error.
 * Then either the JSON report is printed, or the summary is printed and, unless only the plan was
 * asked for, the runners are run.
 */
#include "kestrove/command.h"

#include <new>

#include <fmt/format.h>

#include "findings/diagnostic.h"
#include "kestrove/runners.h"
#include "kestrove/selection_plan.h"
#include "kestrove/selector.h"
#include "platform/console.h"
#include "platform/input_limit.h"
#include "platform/paths.h"
#include "platform/stdout_line.h"

namespace ravlet {

namespace {

Expected<SelectionReport> select_within_memory(const std::string& root, const KestroveArgs& args,
                                               const ScanEnvironment& environment) {
  // Running out of memory anywhere in the selection becomes an ordinary error instead of an
  // uncaught exception.
  try {
    return select_affected_tests(root, args, environment);
  } catch (const std::bad_alloc&) {
    return Error(std::string(platform::kOutOfMemory));
  }
}

}  // namespace

Expected<int> run_kestrove_command(const KestroveArgs& args, const ScanEnvironment& environment) {
  Expected<std::string> root = platform::canonical_path(args.path.value_or("."));
  if (!root) return std::move(root).error();
  Expected<SelectionReport> report = select_within_memory(*root, args, environment);
  if (!report) return std::move(report).error();
  // Each such name is only a warning and does not change the outcome or the exit code.
  for (std::string& path : report->paths_not_utf8()) {
    const Diagnostic name = file_name_not_utf8(std::move(path));
    platform::write_stderr(
        fmt::format("ravlet kestrove: discovery: {}: {}\n", terminal_file_text(*name.file), name.message));
  }

  // JSON output never starts a runner and returns 0.
  if (args.json) {
    if (Status printed = print_stdout_line(report->serialize()); !printed) return std::move(printed).error();
    return 0;
  }
  // The plan goes out before any runner starts, so it stays above the runners' own output.
  if (Status printed = print_stdout_line(format_selection_summary(*report, *root)); !printed) {
    return std::move(printed).error();
  }
  if (args.plan) return 0;
  Expected<bool> failed = run_test_invocations(*report, args.runner_args);
  if (!failed) return std::move(failed).error();
  return *failed ? 1 : 0;
}

}  // namespace ravlet
