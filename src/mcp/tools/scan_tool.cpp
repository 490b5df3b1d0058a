/*
 * Implements the scan tool: reading its arguments, running a diff-scoped or full scan, and turning
 * the report into the content items an agent reads. run_scan_tool builds the scan context, runs
 * the scan and, when asked, records metrics. It then gathers configuration notices, a subdirectory
 * warning, and diagnostics for unreadable file names and unjudged changes, with the rendered
 * report as the last item. render_tool_scan_result prints each pillar's records in parallel into
 * separate strings, then joins them into one pretty JSON document by hand.
 */
#include "mcp/tools/scan_tool.h"

#include <array>
#include <exception>
#include <utility>

#include <fmt/format.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_group.h>

#include <nlohmann/json.hpp>

#include "findings/diagnostic.h"
#include "git_files/repository_top.h"
#include "mcp/scans/configuration_notice.h"
#include "mcp/scans/scan_runners.h"
#include "mcp/scans/server_metrics.h"
#include "mcp/scans/server_scans.h"
#include "mcp/tools/tools.h"
#include "platform/paths.h"
#include "scan_context/scan_context.h"
#include "reporter/diff_filter.h"
#include "reporter/report_json.h"
#include "reporter/report_walk.h"
#include "util/json_write.h"
#include "util/utf8_text.h"

namespace ravlet::mcp {
namespace {

// What the diff-scoped answer says of a changed file the scan could not read or parse.
constexpr std::string_view kUnjudgedShown = "no finding of it is shown";

}  // namespace

// path is the only required argument. record is read but not listed for the agent; when it is
// false, the whole report is skipped and no metrics are recorded.
const ToolArguments<ScanArgs> kScanArguments{
    ArgumentReading::strict,
    "ScanArgs",
    {
        argument<&ScanArgs::path>("path", "Absolute path to the REPOSITORY ROOT (not a subdirectory)",
                                  {.required = true, .names_path = true}),
        argument<&ScanArgs::threshold>("threshold", "Duplication token threshold"),
        argument<&ScanArgs::limit>("limit", "Cap each pillar to top-N ranked findings (0 = unlimited)"),
        argument<&ScanArgs::diff>("diff",
                                  "Filter findings to uncommitted working-tree changes vs HEAD (needs git). Defaults "
                                  "to true; pass false for a full-repository report. Full-graph analysis either way.",
                                  {.shows_default = true}),
        unlisted_argument<&ScanArgs::record>("record"),
    }};

// Returns nothing if the path cannot be canonicalized, if no enclosing repository top is found, or
// if the path is that top. Example: scanning /repo/src inside /repo, with no configuration of its
// own, warns and suggests path='/repo'.
std::optional<std::string> subdirectory_scope_warning(const std::string& path) {
  Expected<std::string> canonical = platform::canonical_path(path);
  if (!canonical) return std::nullopt;
  const std::optional<std::string> top = enclosing_repository_top(*canonical, UnsureGitEntry::passed_over);
  if (!top || *top == *canonical) return std::nullopt;
  // A folder with a configuration of its own is a project, which the gate judges by that
  // configuration: a scan from further up would not hold it.
  const std::string project = project_root_of(*canonical, UnsureGitEntry::passed_over);
  if (project == *canonical) return std::nullopt;
  // When a configured project sits between the path and the top, the warning names that project
  // instead of the repository and suggests its root.
  return fmt::format(
      "WARNING: '{}' is a subdirectory of the {} at '{}'. Dead-code, cycle, and boundary analysis are "
      "only correct over the full import graph \u2014 findings below may include false dead-code positives and "
      "miss cross-module issues. Rerun with path='{}' unless a partial view is intentional.",
      *canonical, project == *top ? "repository" : "project", project, project);
}

namespace {

// One finding list as the whole document would print it at depth 1. Records are printed in
// parallel, since a large repository has thousands of them.
template <typename Record>
std::vector<std::string> print_list(const std::vector<Record>& records) {
  // The vector is sized up front so each parallel iteration writes only its own slot; the output
  // keeps the records' order whichever thread finishes first.
  std::vector<std::string> texts(records.size());
  tbb::parallel_for(std::size_t{0}, records.size(), [&](std::size_t index) {
    // Each record gets its own writer over its own string, so iterations share no output state.
    JsonWriter writer(texts[index], JsonLayout::pretty, BadUtf8::replace, 2);
    ReportRecordWriter(writer).record(records[index]);
  });
  return texts;
}

// An empty list prints as [] inline. Otherwise each record sits on its own line after four spaces,
// separated by ",\n", and the closing bracket is indented two.
void append_list(std::string& document, const std::vector<std::string>& texts) {
  if (texts.empty()) {
    document += "[]";
    return;
  }
  document += "[\n";
  for (std::size_t index = 0; index < texts.size(); ++index) {
    if (index > 0) document += ",\n";
    document += "    ";
    document += texts[index];
  }
  document += "\n  ]";
}

}  // namespace

std::string render_tool_scan_result(const AnalysisReport& report) {
  // One slot per pillar, indexed by the pillar's numeric value.
  std::array<std::vector<std::string>, kAllPillars.size()> lists;
  tbb::task_group printing;
  for_each_section(report, [&](Pillar pillar, const auto& records) {
    // records and lists are captured by reference; this holds because printing.wait() runs before
    // either can go away. Each task writes only its own pillar's slot.
    printing.run([&lists, &records, pillar] { lists[static_cast<std::size_t>(pillar)] = print_list(records); });
  });
  // All lists must be complete before the size estimate and the joining below read them.
  printing.wait();

  std::string document = "{\n  \"meta\": ";
  // The writer appends straight into document after the opening text, at depth 1.
  JsonWriter meta(document, JsonLayout::pretty, BadUtf8::replace, 1);
  meta.begin_object();
  meta.key("mode").text(scan_mode_name(report.meta.mode));
  meta.key("boundaries_configured").boolean(report.meta.boundaries_configured);
  if (!report.meta.unmatched_boundary_rules.empty()) {
    meta.key("unmatched_boundary_rules");
    meta.begin_array();
    for (const std::string& rule : report.meta.unmatched_boundary_rules) meta.text(rule);
    meta.end_array();
  }
  meta.end_object();
  // Reserve estimate: each record adds its text plus six bytes for ",\n" and the four-space
  // indent, and 64 bytes of margin sits on top of the meta block.
  std::size_t size = document.size() + 64;
  for (const std::vector<std::string>& texts : lists) {
    for (const std::string& text : texts) size += text.size() + 6;
  }
  document.reserve(size);
  // Pillar keys follow kAllPillars order after meta, so the key order of the document is fixed.
  for (Pillar pillar : kAllPillars) {
    document += ",\n  \"";
    document += pillar_name(pillar);
    document += "\": ";
    append_list(document, lists[static_cast<std::size_t>(pillar)]);
  }
  document += "\n}";
  return document;
}

RpcOutcome run_scan_tool(ServerScans& scans, const ScanArgs& args) {
  // args.record decides both whether the whole report is kept and whether metrics are recorded
  // further down.
  const WholeReport whole = args.record ? WholeReport::keep : WholeReport::skip;
  const ScanContext context(args.path, scans.environment, &scans.kept);
  tell_configuration_set_aside(context);
  const ScanObserver observer = scans.observer();
  Expected<ScanOutcome> outcome = args.diff
                                      ? run_scan_diff_scoped(context, observer, args.threshold, args.limit, whole)
                                      : run_scan_full(context, observer, args.threshold, args.limit, whole);
  if (!outcome) {
    // A failed scan still returns configuration notices ahead of the error, computed without a
    // report because none exists.
    return with_leading_notice(tool_result(outcome.error().chain(), true), configuration_notices(context, nullptr));
  }
  if (args.record) {
    record_scan_metrics(scans, context, *outcome, args.threshold, ScanOrigin::tool);
  }
  std::string text = render_tool_scan_result(outcome->report);

  Json content = Json::array();
  if (std::optional<std::string> notices = configuration_notices(context, &outcome->report)) {
    content.push_back(text_item(std::move(*notices)));
  }
  // Takes the path as the caller gave it, so the warning canonicalizes it again.
  if (std::optional<std::string> warning = subdirectory_scope_warning(args.path)) {
    content.push_back(text_item(std::move(*warning)));
  }
  // The result names such files with U+FFFD; the agent learns that those names open nothing.
  if (std::optional<std::string> names = format_diagnostic_lines(file_name_diagnostics(outcome->report))) {
    content.push_back(text_item(std::move(*names)));
  }
  // The lists say nothing of a changed file the scan could not read: an agent would take the
  // change for a clean one.
  const std::vector<Diagnostic> unjudged = unjudged_change_notices(outcome->report, kUnjudgedShown);
  if (std::optional<std::string> lines = format_diagnostic_lines(unjudged)) {
    content.push_back(text_item(std::move(*lines)));
  }
  // The report text always comes last, after every notice, warning and diagnostic.
  content.push_back(text_item(std::move(text)));
  Json result = Json::object();
  result["content"] = std::move(content);
  result["isError"] = false;
  return result;
}

}  // namespace ravlet::mcp
