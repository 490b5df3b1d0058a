#include "mcp/gate/gate_tool.h"

#include <exception>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "config/config.h"
#include "config/load.h"
#include "git_files/repository_top.h"
#include "mcp/gate/agent_scope.h"
#include "mcp/gate/gate_repeat_limit.h"
#include "mcp/gate/gate_session.h"
#include "mcp/scans/configuration_notice.h"
#include "mcp/scans/scan_runners.h"
#include "mcp/scans/server_metrics.h"
#include "mcp/scans/server_scans.h"
#include "platform/console.h"
#include "platform/paths.h"
#include "reporter/narrowing.h"
#include "reporter/report_walk.h"
#include "util/filesystem_path.h"
#include "util/json_write.h"
#include "util/path_components.h"
#include "util/utf8_text.h"

namespace ravlet::mcp {
namespace {

constexpr std::string_view kAllow = "{}";
constexpr std::uint64_t kDefaultRepeatLimit = 2;

void allow_notice(std::string_view what, const Error& error) {
  // The chain may quote a transcript path or a parser's view of hostile text.
  platform::write_stderr(fmt::format("[ravlet gate] {}, allowing: {}\n", what,
                                     escape_control_characters(decode_utf8_lossy(error.chain()))));
}

Json allow() { return tool_result(std::string(kAllow), false); }

// A configuration set aside is told to the user beside the hook's decision, under the key the
// hook's answer has for a message to the user: anything else in the text would not be read as a
// decision.
Json allow(const std::optional<std::string>& configuration_notice) {
  if (!configuration_notice) return allow();
  std::string answer;
  JsonWriter writer(answer, JsonLayout::compact, BadUtf8::replace);
  writer.begin_object();
  writer.key("systemMessage").text(*configuration_notice);
  writer.end_object();
  return tool_result(std::move(answer), false);
}

std::string describe_gate_finding(const DeadCodeFinding& finding) {
  return fmt::format("dead_code/{} {}::{} {}:{}", symbol_kind_name(finding.kind), finding.module, finding.symbol,
                     decode_utf8_lossy(finding.file), finding.line);
}

std::string describe_gate_finding(const CycleFinding& finding) {
  return fmt::format("cycle {}", fmt::join(finding.modules, " -> "));
}

std::string describe_gate_finding(const BoundaryViolation& finding) {
  return fmt::format("boundary {} -> {} {}:{}", finding.from_module, finding.to_module,
                     decode_utf8_lossy(finding.file), finding.line);
}

std::string describe_gate_finding(const CloneGroup& finding) {
  std::vector<std::string> places;
  places.reserve(finding.occurrences.size());
  for (const CloneOccurrence& occurrence : finding.occurrences) {
    places.push_back(fmt::format("{}:{}", decode_utf8_lossy(occurrence.file), occurrence.start_row));
  }
  return fmt::format("duplication {} token(s) at {}", finding.token_length, fmt::join(places, ", "));
}

std::string describe_gate_finding(const SmellFinding& finding) {
  return fmt::format("smell/{} {} {}:{}", smell_kind_name(finding.kind), finding.symbol,
                     decode_utf8_lossy(finding.file), finding.line);
}

template <typename Finding>
void describe_section(const std::vector<Finding>& findings, std::vector<std::string>& out, std::size_t n) {
  for (const Finding& finding : findings) {
    if (out.size() >= n) return;
    out.push_back(describe_gate_finding(finding));
  }
}

// The folder the gate scans from. An agent may work in a folder below the repository's top: the
// team's configuration, and the edits the agent made elsewhere in the repository, are those of
// the nearest folder above that has a configuration, else of the top. A folder with its own
// configuration, or outside any repository, is scanned as it is. The search goes up the
// folder's real path, so no link leads it out of the repository.
std::string gate_scan_root(const std::string& folder) {
  if (has_own_configuration(path_from_utf8(folder))) return folder;
  Expected<std::string> real = platform::canonical_path(folder);
  if (!real) return folder;
  const std::optional<std::string> top = enclosing_repository_top(*real, UnsureGitEntry::taken_as_top);
  if (!top || path_starts_with(*top, *real)) return folder;
  for (std::optional<std::string_view> above = parent_path(*real); above; above = parent_path(*above)) {
    if (path_starts_with(*top, *above)) return *top;
    if (has_own_configuration(path_from_utf8(*above))) return std::string(*above);
  }
  return folder;
}

// A step of its own that loads the configuration strictly, with its notices.
std::uint64_t configured_repeat_limit(const ScanContext& context) {
  Expected<const Config*> config = context.config().strict();
  return config ? (*config)->gate.repeat_limit : kDefaultRepeatLimit;
}

}  // namespace

const ToolArguments<GateArgs> kGateArguments{
    argument<&GateArgs::path>("path", "Repository root", {.required = true, .names_path = true}),
    unread_argument<GateArgs>("stop_hook_active", "Pass ${stop_hook_active} from the hook input"),
    hook_argument<&GateArgs::session_id>("session_id"),
    hook_argument<&GateArgs::transcript_path>("transcript_path", {.names_path = true}),
};

std::string top_findings_text(const AnalysisReport& report, std::size_t n) {
  std::vector<std::string> descriptions;
  describe_section(report.dead_code, descriptions, n);
  describe_section(report.cycles, descriptions, n);
  describe_section(report.boundaries, descriptions, n);
  describe_section(report.duplication, descriptions, n);
  describe_section(report.smells, descriptions, n);
  return fmt::format("{}", fmt::join(descriptions, "; "));
}

std::string gate_block_decision(const GateBlockParts& parts) {
  std::string deferral;
  if (parts.deferred > 0) {
    deferral = fmt::format(" Auto-deferred {} finding(s) already reported at least {} time(s) on the same line(s).",
                           parts.deferred, parts.limit);
  }
  std::string regression;
  if (!parts.regressions.empty()) {
    regression = fmt::format(
        " \u26a0 REGRESSION: {} finding(s) you are reintroducing were previously fixed \u2014 prioritize these: {}.",
        parts.regressions.size(), fmt::join(parts.regressions, "; "));
  }
  std::string reason = fmt::format(
      "ravlet gate: {} diff finding(s) need attention. Fix findings your change introduced or worsened; briefly note "
      "intentional debt and continue. The gate will not keep blocking the same unchanged work.{}{} Top findings: {}",
      parts.left, deferral, regression, parts.top_findings);
  // File names need not be UTF-8; the agent still gets a readable reason.
  std::string decision;
  JsonWriter writer(decision, JsonLayout::compact, BadUtf8::replace);
  writer.begin_object();
  writer.key("decision").text("block");
  writer.key("reason").text(reason);
  if (parts.configuration_notice) writer.key("systemMessage").text(*parts.configuration_notice);
  writer.end_object();
  return decision;
}

RpcOutcome handle_gate_tool(ServerScans& scans, GateRegistry& gate, const GateArgs& args) {
  const std::string root = gate_scan_root(args.path);
  std::optional<std::string> session;
  if (args.session_id) session = "session:" + *args.session_id;

  // Git's answers kept between turns serve the gate as they serve the scan tool: a kept answer
  // is handed out only while it is the one Git would give.
  const ScanContext context(root, scans.environment, &scans.kept);
  // A transcript that fails does not fall back to Git: its scope would not be the agent's. With
  // a transcript, Git is asked only about edits whose text the agent has replaced since.
  const std::optional<std::string>& transcript = args.transcript_path;
  const LinesAgainstHead lines_against_head = [&context] { return changed_lines_against_head(context); };
  Expected<DiffScope> scope =
      transcript ? transcript_scope(root, args.path, *transcript, lines_against_head) : lines_against_head();
  if (!scope) {
    allow_notice("failed to resolve changed scope", scope.error());
    return allow();
  }
  GateBlockParts parts;
  parts.configuration_notice = tell_set_aside_configuration(context);
  if (scope->file_count() == 0) return allow(parts.configuration_notice);
  const std::uint64_t limit = configured_repeat_limit(context);
  Expected<ScanOutcome> outcome = run_gate_scan(context, scans.observer(), std::nullopt, 0, std::move(*scope));
  if (!outcome) {
    allow_notice("failed to scan", outcome.error());
    return allow(parts.configuration_notice);
  }
  // Read before the record, which takes a finding that is back out of the history; a turn
  // without findings on its lines cannot block, and needs none.
  const metrics::HistoryMap fixed_before =
      count_findings(outcome->report) == 0 ? metrics::HistoryMap{} : branch_fix_history(context);
  record_scan_metrics(scans, context, *outcome, std::nullopt, ScanOrigin::gate);

  // Of the findings on the changed lines that the user has not triaged or accepted, those the
  // repeat limit holds back and those this session was already blocked on do not block.
  AnalysisReport& report = outcome->report;
  parts.limit = limit;
  parts.deferred = apply_repeat_limit(gate, context, session, report, limit);
  parts.left = count_unblocked_findings(root, session, report);
  finish_narrowing(report);
  if (parts.left == 0) return allow(parts.configuration_notice);

  const IdentitiesByPillar& shown = finding_identities(report);
  record_gate_block(scans, context, session, shown);
  // The next run of this session must find the block in the event log.
  flush_metrics(scans);
  parts.regressions = regressed_finding_labels(fixed_before, shown);
  parts.top_findings = top_findings_text(report, 5);
  return tool_result(gate_block_decision(parts), false);
}

}  // namespace ravlet::mcp
