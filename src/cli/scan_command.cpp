#include "cli/scan_command.h"

#include <utility>

#include "cli/command_environment.h"
#include "config_summary/config_summary.h"
#include "diff/source.h"
#include "findings/diagnostic.h"
#include "pipeline/pipeline.h"
#include "pipeline/stage_timer.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/input_limit.h"
#include "platform/memory.h"
#include "platform/stdout_line.h"
#include "reporter/diff_filter.h"
#include "reporter/narrowing.h"
#include "reporter/report_json.h"
#include "reporter/terminal.h"

namespace ravlet::cli {
namespace {

constexpr std::string_view kUnusableDiffForGate =
    "--fail-on-new requires a usable diff source; fix the diff error above or drop --fail-on-new";
// A change to a file the scan could not read may hold any finding: it does not pass.
constexpr std::string_view kUnjudgedChangeFails = "--fail-on-new fails";

Expected<int> print_summary(const ScanContext& context, const ScanOptions& options, const ScanObserver& observer) {
  Expected<std::string> summary = build_configuration_summary(context, options.threshold, observer);
  if (!summary) return std::move(summary).error();
  if (Status printed = print_stdout_line(*summary); !printed) return std::move(printed).error();
  return 0;
}

void print_issues(const std::vector<Diagnostic>& issues) {
  for (const Diagnostic& issue : issues) platform::write_stderr(format_diagnostic_line(issue) + "\n");
}

constexpr std::string_view kOutputGlobContext = "applying output glob filter";

Expected<int> scan_and_print(const std::string& root, const ScanOptions& options,
                             const CommandEnvironment& environment, Leftovers leftovers) {
  // A command-line scan never uses the analysis cache, so it leaves no snapshot to record.
  const ScanObserver observer{.timing = environment.timing, .metrics = nullptr, .leftovers = leftovers};
  // The command line keeps nothing between scans.
  if (options.summary) return print_summary(ScanContext(root, environment.scan, nullptr), options, observer);

  // Built before Git is asked: every Git run of the command takes its time from the context.
  const ScanContext context(root, environment.scan, nullptr);
  DiffLoad diff = load_diff_source(root, options.diff, options.diff_from, context.git_time());
  const bool diff_requested = options.diff || options.diff_from.has_value();
  if (diff_requested && !diff.scope && options.fail_on_new) {
    for (const Diagnostic& issue : diff.issues) {
      platform::write_stderr("[ravlet] diff: " + terminal_message_text(issue) + "\n");
    }
    return Error(std::string(kUnusableDiffForGate));
  }

  // The configuration's diagnostics are printed with the scan's issues below.
  context.config().diagnostics_shown();
  Expected<AnalysisReport> scanned = run_pipeline(context, options.threshold, nullptr, observer);
  if (!scanned) return std::move(scanned).error();
  AnalysisReport& report = *scanned;

  const auto report_start = platform::MonotonicClock::now();
  if (diff.scope) filter_report_by_diff(report, *diff.scope, report.module_files);

  std::vector<Diagnostic>& issues = report.meta.issues;
  issues.insert(issues.end(), std::make_move_iterator(diff.issues.begin()), std::make_move_iterator(diff.issues.end()));
  // Like those of the diff, these skip no file, so `files_skipped` stays.
  std::vector<Diagnostic> names = file_name_diagnostics(report);
  issues.insert(issues.end(), std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
  print_issues(issues);

  if (Status filtered = apply_output_glob(report, root, options.output_glob); !filtered) {
    return std::move(filtered).error().context(std::string(kOutputGlobContext));
  }
  apply_section_filters(report, options);
  const bool unjudged = options.fail_on_new && report.meta.mode == ScanMode::diff && !report.unjudged_changes.empty();
  if (unjudged) print_issues(unjudged_change_notices(report, kUnjudgedChangeFails));

  // A large JSON report is tens of megabytes: its pieces are printed as they are, not joined.
  std::vector<std::string> rendered;
  if (options.json) {
    Expected<std::vector<std::string>> json =
        render_report_json_pieces(report, ReportJsonOptions{.scan_diagnostics = environment.scan_diagnostics});
    if (!json) return std::move(json).error();
    rendered = std::move(*json);
  } else {
    const TerminalReportSettings settings{.color = color_enabled(environment.colour),
                                          .show_scan_issues = environment.scan_diagnostics};
    rendered.push_back(render_terminal_report(report, options.explain, settings));
  }

  if (environment.timing != TimingLines::off) {
    platform::write_stderr(format_report_timing_line(milliseconds_between(report_start, platform::MonotonicClock::now())));
  }
  if (Status printed = print_stdout_line(rendered); !printed) return std::move(printed).error();

  const bool gate_failed = unjudged || (options.fail_on_new && report.meta.mode == ScanMode::diff &&
                                        report_has_finding_at_level(report, *options.fail_on_new));
  if (leftovers == Leftovers::left_to_exit) {
    platform::keep_until_exit(std::move(rendered));
    platform::keep_until_exit(std::move(scanned));
  }
  return gate_failed ? 1 : 0;
}

}  // namespace

Expected<int> run_scan_command(const std::string& root, const ScanOptions& options,
                               const CommandEnvironment& environment, Leftovers leftovers) {
  return platform::out_of_memory_as_error([&] { return scan_and_print(root, options, environment, leftovers); });
}

}  // namespace ravlet::cli
