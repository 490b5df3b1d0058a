#include "mcp/gate/gate_tool.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <map>
#include <memory>
#include <span>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "config/config.h"
#include "mcp/gate/agent_scope.h"
#include "mcp/gate/gate_roots.h"
#include "mcp/gate/gate_repeat_limit.h"
#include "mcp/gate/gate_session.h"
#include "mcp/scans/configuration_notice.h"
#include "mcp/scans/scan_runners.h"
#include "mcp/scans/server_metrics.h"
#include "mcp/scans/server_scans.h"
#include "pipeline/shared_by_call.h"
#include "platform/console.h"
#include "reporter/narrowing.h"
#include "reporter/report_walk.h"
#include "util/json_write.h"
#include "util/path_order.h"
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

// The notes on the agent's lines, in the order they are told: how they were placed, then what
// could not be judged.
std::optional<std::string> lines_notes(const std::optional<std::string>& placement_note,
                                       const std::optional<std::string>& unjudged_note) {
  if (!placement_note || !unjudged_note) return placement_note ? placement_note : unjudged_note;
  return *placement_note + " " + *unjudged_note;
}

// A configuration set aside, or a note on the agent's lines, is told to the user beside the
// hook's decision, under the key the hook's answer has for a message to the user: anything else
// in the text would not be read as a decision.
Json allow(const std::optional<std::string>& configuration_notice,
           const std::optional<std::string>& placement_note = std::nullopt,
           const std::optional<std::string>& unjudged_note = std::nullopt) {
  const std::optional<std::string> notes = lines_notes(placement_note, unjudged_note);
  if (!configuration_notice && !notes) return allow();
  std::string message = configuration_notice.value_or("");
  if (notes) message += (message.empty() ? "" : "\n") + *notes;
  std::string answer;
  JsonWriter writer(answer, JsonLayout::compact, BadUtf8::replace);
  writer.begin_object();
  writer.key("systemMessage").text(message);
  writer.end_object();
  return tool_result(std::move(answer), false);
}

// The first few files, and how many more.
std::string named_files(const std::vector<std::string>& files) {
  constexpr std::size_t kNamedFiles = 3;
  const auto named_end = files.begin() + static_cast<std::ptrdiff_t>(std::min(files.size(), kNamedFiles));
  std::string named = fmt::format("{}", fmt::join(files.begin(), named_end, ", "));
  if (files.size() > kNamedFiles) named += fmt::format(" and {} more file(s)", files.size() - kNamedFiles);
  return named;
}

// Where a text the agent edited stands more than once in a file and Git could not say which copy
// the session changed, the copy judged was a guess; where its text is gone and commits that may
// be another's changed the file since the session started, or what changed since the start could
// not be told, so were the lines judged.
std::optional<std::string> guessed_placement_note(const PlacementGuesses& guesses) {
  std::vector<std::string> notes;
  if (!guesses.copies.empty()) {
    notes.push_back(fmt::format("The gate guessed which copy of an edited text to judge in {}: the text stands there "
                                "more than once, and what this session changed could not be told.",
                                named_files(guesses.copies)));
  }
  if (!guesses.lines.empty()) {
    notes.push_back(fmt::format("The gate guessed which lines of {} this session changed: commits made there since it "
                                "started may be another's, and whose could not be told.",
                                named_files(guesses.lines)));
  }
  if (!guesses.unknown_start.empty()) {
    notes.push_back(fmt::format("The gate guessed which lines of {} this session changed: what changed there since it "
                                "started could not be told.",
                                named_files(guesses.unknown_start)));
  }
  if (notes.empty()) return std::nullopt;
  return fmt::format("{}", fmt::join(notes, " "));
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
void describe_section(std::span<const AnalysisReport* const> reports, std::vector<Finding> AnalysisReport::*section,
                      std::vector<std::string>& out, std::size_t n) {
  for (const AnalysisReport* report : reports) {
    for (const Finding& finding : report->*section) {
      if (out.size() >= n) return;
      out.push_back(describe_gate_finding(finding));
    }
  }
}

// One root's share of a gate call: its scan, and what the repeat limit and the session memory
// left of it.
struct RootJudgement {
  std::string root;
  const ScanContext* context = nullptr;
  std::uint64_t limit = kDefaultRepeatLimit;
  ScanOutcome outcome;
  std::uint64_t deferred = 0;
  std::uint64_t left = 0;
  bool scanned = false;   // `outcome` holds the scan
  bool recorded = false;  // the whole scan is in the metrics
};

// An edited file the scans could not read or parse may hold any finding: the gate lets the agent
// stop, since it may not be able to change that, and says so.
std::optional<std::string> unjudged_edits_note(const std::vector<RootJudgement>& judgements) {
  std::vector<std::string> files;
  for (const RootJudgement& judgement : judgements) {
    const std::vector<std::string>& unjudged = judgement.outcome.report.unjudged_changes;
    files.insert(files.end(), unjudged.begin(), unjudged.end());
  }
  if (files.empty()) return std::nullopt;
  return fmt::format(
      "The gate could not judge this session's edits in {}: a file the scan cannot read or parse shows no finding.",
      named_files(files));
}

// The notices of the roots' configurations, one root's lines after another's, each as its scan
// found them where it ran.
std::optional<std::string> roots_notices(const std::vector<RootJudgement>& judgements) {
  std::vector<std::string> notices;
  for (const RootJudgement& judgement : judgements) {
    const AnalysisReport* report = judgement.scanned ? &judgement.outcome.report : nullptr;
    if (std::optional<std::string> lines = configuration_notices(*judgement.context, report)) {
      notices.push_back(std::move(*lines));
    }
  }
  if (notices.empty()) return std::nullopt;
  return fmt::format("{}", fmt::join(notices, "\n"));
}

// What the scans of roots inside one another share: the outer root's scan meets every file of
// the inner ones, which theirs then take as it found them. Nothing for roots side by side.
std::unique_ptr<SharedByCall> shared_by_nested_roots(const std::vector<std::pair<std::string, DiffScope>>& scopes) {
  std::vector<std::string> roots;
  for (const auto& [root, scope] : scopes) roots.push_back(root);
  auto shared = std::make_unique<SharedByCall>(std::move(roots));
  return shared->nested() ? std::move(shared) : nullptr;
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
    hook_argument<&GateArgs::session_id>("session_id", "Pass ${session_id} from the hook input"),
    hook_argument<&GateArgs::transcript_path>(
        "transcript_path", "Pass ${transcript_path} from the hook input: the session's lines are read from it",
        {.names_path = true}),
};

std::string top_findings_text(std::span<const AnalysisReport* const> reports, std::size_t n) {
  std::vector<std::string> descriptions;
  describe_section(reports, &AnalysisReport::dead_code, descriptions, n);
  describe_section(reports, &AnalysisReport::cycles, descriptions, n);
  describe_section(reports, &AnalysisReport::boundaries, descriptions, n);
  describe_section(reports, &AnalysisReport::duplication, descriptions, n);
  describe_section(reports, &AnalysisReport::smells, descriptions, n);
  return fmt::format("{}", fmt::join(descriptions, "; "));
}

std::string top_findings_text(const AnalysisReport& report, std::size_t n) {
  const AnalysisReport* reports[] = {&report};
  return top_findings_text(reports, n);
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
  const std::optional<std::string> notes = lines_notes(parts.placement_note, parts.unjudged_note);
  const std::string placement = notes ? " " + *notes : std::string();
  std::string reason = fmt::format(
      "ravlet gate: {} diff finding(s) need attention. Fix findings your change introduced or worsened; briefly note "
      "intentional debt and continue. The gate will not keep blocking the same unchanged work.{}{}{} Top findings: {}",
      parts.left, deferral, regression, placement, parts.top_findings);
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

namespace {

// One call of the gate, step by step. Every way out goes through `finish`, which writes what the
// call recorded in the one order the session's next call relies on.
class GateCall {
 public:
  GateCall(ServerScans& scans, GateRegistry& gate, const GateArgs& args)
      : scans_(scans),
        gate_(gate),
        args_(args),
        roots_(args.path),
        session_(args.session_id ? std::optional<std::string>("session:" + *args.session_id) : std::nullopt),
        // Git's answers kept between turns serve the gate as they serve the scan tool: a kept
        // answer is handed out only while it is the one Git would give.
        home_(roots_.home(), scans.environment, &scans.kept),
        // A repeated text is placed against what changed since the session started in the file's
        // repository, so that a commit made since does not hide the copy the agent edited, nor one
        // it did not make put another's lines in its place.
        session_changes_(scans, home_, roots_.bound(), session_, records_of(roots_.home())) {}

  RpcOutcome run() {
    Expected<DiffScope> scope = agents_lines();
    if (!scope) {
      allow_notice("failed to resolve changed scope", scope.error());
      return finish(allow());
    }
    // Where every line the edits placed by a guess was left out, the guess is still told.
    placement_note_ = guessed_placement_note(guesses_);
    if (scope->file_count() == 0) {
      tell_configuration_set_aside(home_);
      return finish(allow(configuration_notices(home_, nullptr), placement_note_));
    }
    // The session's later calls, after a commit of the agent's, start from here.
    session_changes_.remember(scope->files(), timeline_);
    if (!judge_each_root(std::move(*scope))) return finish(allow(notices_, placement_note_));
    return finish(decide());
  }

 private:
  SessionRecords& records_of(const std::string& root) {
    return records_.try_emplace(root, root, session_).first->second;
  }

  // A transcript that fails does not fall back to Git: its scope would not be the agent's. With a
  // transcript, Git is asked only about edits it cannot place by their text alone.
  Expected<DiffScope> agents_lines() {
    if (!args_.transcript_path) return changed_lines_against_head(home_);
    const SessionChanges session_changes = [this](std::span<const FileToPlace> files, const SessionTimeline& timeline) {
      return session_changes_.lines_of(files, timeline);
    };
    return transcript_scope(roots_.bound(), args_.path, *args_.transcript_path, session_changes, guesses_, timeline_);
  }

  // Each root is scanned with its own configuration; Git's runs for all of them share the call's
  // one time limit. False when a scan failed: nothing is judged then.
  bool judge_each_root(DiffScope scope) {
    std::vector<std::pair<std::string, DiffScope>> scopes = split_by_root(scope, roots_);
    const std::unique_ptr<SharedByCall> shared = shared_by_nested_roots(scopes);
    std::vector<RootJudgement> judgements;
    for (auto& [root, root_scope] : scopes) {
      RootJudgement& judgement = judgements.emplace_back();
      judgement.root = root;
      judgement.context = &home_;
      if (root != roots_.home()) {
        judgement.context = nested_.emplace_back(std::make_unique<const ScanContext>(
            root, scans_.environment, &scans_.kept, home_.git_time())).get();
      }
      const ScanContext& context = *judgement.context;
      tell_configuration_set_aside(context);
      judgement.limit = configured_repeat_limit(context);
      Expected<ScanOutcome> outcome =
          run_gate_scan(context, scans_.observer(), std::nullopt, 0, std::move(root_scope), shared.get());
      if (!outcome) {
        allow_notice("failed to scan", outcome.error());
        notices_ = roots_notices(judgements);
        return false;
      }
      judgement.outcome = std::move(*outcome);
      judgement.scanned = true;
    }
    notices_ = roots_notices(judgements);
    judgements_ = std::move(judgements);
    return true;
  }

  // Of the findings on the changed lines that the user has not triaged or accepted, those the
  // repeat limit holds back and those this session was already blocked on do not block; the rest
  // do, and are recorded as shown.
  Json decide() {
    GateBlockParts parts;
    parts.configuration_notice = notices_;
    parts.placement_note = placement_note_;
    parts.unjudged_note = unjudged_edits_note(judgements_);
    std::vector<const AnalysisReport*> reports;
    for (RootJudgement& judgement : judgements_) {
      const ScanContext& context = *judgement.context;
      AnalysisReport& report = judgement.outcome.report;
      judgement.deferred = apply_repeat_limit(gate_, context, session_, report, judgement.limit);
      judgement.left = count_unblocked_findings(records_of(judgement.root), report);
      finish_narrowing(report);
      parts.left += judgement.left;
      parts.deferred += judgement.deferred;
      reports.push_back(&report);
    }
    if (parts.left == 0) return allow(parts.configuration_notice, parts.placement_note, parts.unjudged_note);

    // Every finding held back was reported at least as often as the lowest limit that held one.
    std::optional<std::uint64_t> limit;
    for (const RootJudgement& judgement : judgements_) {
      if (judgement.deferred != 0) limit = std::min(limit.value_or(judgement.limit), judgement.limit);
    }
    parts.limit = limit.value_or(judgements_.front().limit);
    for (RootJudgement& judgement : judgements_) {
      if (judgement.left == 0) continue;
      count_shown_findings(gate_, *judgement.context, session_, judgement.outcome.report);
      const IdentitiesByPillar& shown = finding_identities(judgement.outcome.report);
      record_gate_block(scans_, *judgement.context, session_, shown);
      blocked_ = true;
      // The root's whole scan is recorded after its blocks; its booking reads the ledger once,
      // and hands back the fixes it held before, which a finding shown again undoes. A scan
      // booked nowhere (the store switched off) left the ledger as it was, to be read as it stands.
      std::optional<metrics::HistoryMap> booked = record_scan(judgement);
      const metrics::HistoryMap fixes = booked ? std::move(*booked) : ledger_fixes(*judgement.context);
      std::vector<std::string> regressions = regressed_finding_labels(fixes, shown);
      parts.regressions.insert(parts.regressions.end(), std::make_move_iterator(regressions.begin()),
                               std::make_move_iterator(regressions.end()));
    }
    parts.top_findings = top_findings_text(reports, 5);
    return tool_result(gate_block_decision(parts), false);
  }

  // Each root's whole scan is recorded (after its blocks, where it blocked), and what the
  // session's next call must find (the blocks, a start kept) is written at once, all in one write.
  Json finish(Json answer) {
    for (RootJudgement& judgement : judgements_) {
      if (!judgement.recorded) record_scan(judgement);
    }
    if (blocked_ || session_changes_.kept_a_start()) flush_metrics(scans_);
    return answer;
  }

  std::optional<metrics::HistoryMap> record_scan(RootJudgement& judgement) {
    judgement.recorded = true;
    return record_scan_metrics(scans_, *judgement.context, judgement.outcome, std::nullopt, ScanOrigin::gate);
  }

  ServerScans& scans_;
  GateRegistry& gate_;
  const GateArgs& args_;
  GateRoots roots_;
  std::optional<std::string> session_;
  // Each root's event log is read once for the call, the session's records alone parsed.
  std::map<std::string, SessionRecords, PathOrder> records_;
  const ScanContext home_;
  SessionChangesByRepository session_changes_;
  PlacementGuesses guesses_;
  SessionTimeline timeline_;
  std::optional<std::string> placement_note_;
  std::vector<std::unique_ptr<const ScanContext>> nested_;
  // The roots judged, once every scan succeeded.
  std::vector<RootJudgement> judgements_;
  // The configurations' notices the answer tells.
  std::optional<std::string> notices_;
  bool blocked_ = false;
};

}  // namespace

RpcOutcome handle_gate_tool(ServerScans& scans, GateRegistry& gate, const GateArgs& args) {
  return GateCall(scans, gate, args).run();
}

}  // namespace ravlet::mcp
