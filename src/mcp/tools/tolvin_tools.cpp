#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "mcp/rpc/tool_names.h"
#include "mcp/scans/configuration_notice.h"
#include "mcp/scans/server_scans.h"
#include "mcp/tools/tools.h"
#include "pipeline/pipeline.h"
#include "tolvin/triage_verdict.h"
#include "tolvin/value_report.h"
#include "util/json_write.h"

namespace ravlet::mcp {
namespace {

const std::string kMatchDescription = fmt::format(
    "Case-insensitive substring of the finding label (as shown in scan output / {}.stale_findings)", kValueReportToolName);

}  // namespace

const ToolArguments<TriageArgs> kTriageArguments{
    argument<&TriageArgs::path>("path", "Project root", {.required = true, .names_path = true}),
    argument<&TriageArgs::pillar>("pillar", "duplication | dead_code | cycles | boundaries | smells", {.required = true}),
    argument<&TriageArgs::match>("match", kMatchDescription, {.required = true}),
    argument<&TriageArgs::verdict>("verdict", "debt | false_positive | clear", {.required = true}),
    argument<&TriageArgs::note>("note", "Optional one-line user rationale"),
};

const ToolArguments<PathArgs> kValueReportArguments{
    argument<&PathArgs::path>("path", "Project root to report on", {.required = true, .names_path = true})};

namespace {

// The repository as it stands, hidden findings included: the label or place the report shows
// names a finding however the last recorded scan named it, and a verdict can be withdrawn after
// scans that no longer report what it hides. Nothing of it is recorded. `notices`: the
// configuration's, as the scan found the groups they name, once it ran.
std::optional<JudgedFindings> scan_for_triage(ServerScans& scans, const ScanContext& context,
                                              std::optional<std::optional<std::string>>& notices) {
  // The clone groups of the branch's last scan that this server recorded, at the threshold it asked for.
  std::optional<std::uint64_t> threshold;
  if (auto last = scans.metrics.last_scan(context.root()); last && last->branch == context.branch().get())
    threshold = last->threshold;
  ScanObserver observer{scans.timing, nullptr, Leftovers::freed, HiddenFindings::kept};
  Expected<AnalysisReport> report = scan_path(context, threshold, observer);
  if (!report) return std::nullopt;
  notices = configuration_notices(context, &*report);
  return judge_findings(context, *report);
}

}  // namespace

RpcOutcome run_triage_tool(ServerScans& scans, const TriageArgs& args) {
  const ScanContext context(args.path, scans.environment, &scans.kept);
  tell_configuration_set_aside(context);
  std::optional<std::optional<std::string>> scanned;
  Expected<std::vector<std::string>> labels =
      ravlet::triage_finding(scans.metrics, context, [&] { return scan_for_triage(scans, context, scanned); },
                             args.pillar, args.match, args.verdict, args.note);
  const std::optional<std::string> configuration = scanned ? *scanned : configuration_notices(context, nullptr);
  if (!labels) return with_leading_notice(tool_result(labels.error().chain(), true), configuration);
  return with_leading_notice(tool_result(fmt::format("marked {}: {}", args.verdict, fmt::join(*labels, " | ")), false),
                             configuration);
}

RpcOutcome run_value_report_tool(ServerScans& scans, const PathArgs& args) {
  const ScanContext context(args.path, scans.environment, &scans.kept);
  tell_configuration_set_aside(context);
  const std::optional<std::string> configuration = configuration_notices(context, nullptr);
  Json report = build_value_report(scans.metrics, context);
  std::string text;
  JsonWriter writer(text, JsonLayout::pretty, BadUtf8::refuse);
  writer.value(report);
  if (Status written = writer.status(); !written) {
    return RpcError{kInternalError, fmt::format("serializing usage report: {}", written.error().message())};
  }
  return with_leading_notice(tool_result(std::move(text), false), configuration);
}

}  // namespace ravlet::mcp
