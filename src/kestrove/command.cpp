#include "kestrove/command.h"

#include "kestrove/report.h"
#include "kestrove/runners.h"
#include "kestrove/selector.h"
#include "platform/paths.h"
#include "platform/stdout_line.h"

namespace ravlet {

Expected<int> run_kestrove_command(const KestroveArgs& args, const ScanEnvironment& environment) {
  Expected<std::string> root = platform::canonical_path(args.path.value_or("."));
  if (!root) return std::move(root).error();
  Expected<SelectionReport> report = select_affected_tests(*root, args, environment);
  if (!report) return std::move(report).error();

  if (args.json) {
    Expected<std::string> text = report->serialize();
    if (!text) return std::move(text).error();
    if (Status printed = print_stdout_line(*text); !printed) return std::move(printed).error();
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
