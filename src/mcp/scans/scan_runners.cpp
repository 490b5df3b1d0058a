#include "mcp/scans/scan_runners.h"

#include <future>
#include <utility>

#include <fmt/format.h>

#include "diff/git.h"
#include "pipeline/pipeline.h"
#include "pipeline/shared_by_call.h"
#include "platform/clock.h"
#include "reporter/diff_filter.h"
#include "reporter/narrowing.h"
#include "reporter/report_walk.h"
#include "scan_context/scan_context.h"
#include "tolvin/triage_suppression.h"
#include "util/background.h"

namespace ravlet::mcp {
namespace {

using Clock = platform::MonotonicClock;

// Scans and prepares the report for the diff scope and the limit.
Expected<ScanOutcome> scan(const ScanContext& context, ScanObserver observer, std::optional<std::uint64_t> threshold,
                           WholeReport whole, SharedByCall* call) {
  // The metrics must see every finding, also those the agent is not shown and those verdicts and
  // accept texts hide: hiding one is no change in the code.
  if (whole == WholeReport::keep) observer.hidden = HiddenFindings::kept;
  Expected<AnalysisReport> scanned =
      call != nullptr ? scan_path(context, threshold, observer, *call) : scan_path(context, threshold, observer);
  if (!scanned) return std::move(scanned).error().context(fmt::format("scanning {}", context.root()));
  ScanOutcome outcome;
  outcome.report = std::move(*scanned);
  if (whole == WholeReport::keep) {
    outcome.full_report = finding_identities(outcome.report);
    apply_triage_suppression(context, outcome.report);
  }
  outcome.report.meta.issues.clear();
  outcome.report.meta.files_skipped = 0;
  return outcome;
}

void narrow_to_scope(ScanOutcome& outcome, const DiffScope& scope) {
  filter_report_by_diff(outcome.report, scope, outcome.report.module_files);
}

std::chrono::nanoseconds since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
}

// The narrowing's closing step, after the scope: the limit keeps the top findings of what the
// agent changed, not those of the whole repository, as `--diff --max` does.
void finish(ScanOutcome& outcome, std::uint64_t limit, Clock::time_point start) {
  outcome.report.truncate_to_limit(limit);
  finish_narrowing(outcome.report);
  outcome.report.module_files.clear();
  outcome.elapsed = since(start);
}

}  // namespace

Expected<DiffScope> changed_lines_against_head(const ScanContext& context) {
  return diff_against_head(context.root(), context.kept_git_answers(), context.git_time());
}

Expected<ScanOutcome> run_gate_scan(const ScanContext& context, const ScanObserver& observer,
                                    std::optional<std::uint64_t> threshold, std::uint64_t limit, DiffScope scope,
                                    SharedByCall* call) {
  const Clock::time_point start = Clock::now();
  Expected<ScanOutcome> outcome = scan(context, observer, threshold, WholeReport::keep, call);
  if (!outcome) return outcome;
  // Roots inside one another report the same files: each is resolved once for the call.
  if (call != nullptr) scope.adopt_resolved_paths(std::move(call->resolved_paths()));
  narrow_to_scope(*outcome, scope);
  if (call != nullptr) call->resolved_paths().adopt_resolved_paths(std::move(scope));
  finish(*outcome, limit, start);
  return outcome;
}

Expected<ScanOutcome> run_scan_diff_scoped(const ScanContext& context, const ScanObserver& observer,
                                           std::optional<std::uint64_t> threshold, std::uint64_t limit,
                                           WholeReport whole) {
  const Clock::time_point start = Clock::now();
  // Git's children take about as long as a warm scan, so they run beside it.
  std::future<Expected<DiffScope>> changes =
      start_in_background([&context] { return changed_lines_against_head(context); });
  Expected<ScanOutcome> outcome = scan(context, observer, threshold, whole, nullptr);
  if (!outcome) return outcome;
  // Git often ends after the scan; meanwhile the findings' files are looked up.
  DiffScope resolved;
  resolve_report_paths(outcome->report, outcome->report.module_files, resolved);
  // Without Git the agent still gets the whole repository's findings, not an error.
  if (Expected<DiffScope> scope = changes.get()) {
    scope->adopt_resolved_paths(std::move(resolved));
    narrow_to_scope(*outcome, *scope);
  }
  finish(*outcome, limit, start);
  return outcome;
}

Expected<ScanOutcome> run_scan_full(const ScanContext& context, const ScanObserver& observer,
                                    std::optional<std::uint64_t> threshold, std::uint64_t limit, WholeReport whole) {
  const Clock::time_point start = Clock::now();
  Expected<ScanOutcome> outcome = scan(context, observer, threshold, whole, nullptr);
  if (!outcome) return outcome;
  finish(*outcome, limit, start);
  return outcome;
}

}  // namespace ravlet::mcp
