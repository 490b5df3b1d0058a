/*
 * Keeps the fixed table of the server's six tools, one row each. Each row is made by `tool_row`,
 * which joins a name, alias, description and argument description to a handler. The handler is an
 * instance of `read_then_run`: it reads the call's JSON by the row's argument description, refuses
 * bad arguments before any work, and passes the typed record to a `run_*` adapter. That adapter
 * hands each tool only the part of `ServerState` it uses. Listing and dispatch walk the same rows:
 * `tool_definitions` builds each schema from the row's arguments, and `handle_tools_call` finds a
 * row by listed name or alias.
 */
#include "mcp/server/tool_table.h"

#include <array>
#include <string_view>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "mcp/arguments/tool_arguments.h"
#include "mcp/gate/gate_tool.h"
#include "mcp/rpc/tool_names.h"
#include "mcp/server/server_state.h"
#include "mcp/tools/scan_tool.h"
#include "mcp/tools/tools.h"

namespace ravlet::mcp {
namespace {

// Each of these texts reaches the agent unchanged as the `description` of its row in `tools/list`.
// They are addressed to the agent, not to maintainers.
constexpr std::string_view kScanDescription =
    "Analyze a codebase for duplication, dead code, import cycles, boundary violations, and design smells. Run it "
    "after writing or modifying code. ALWAYS pass the repository root as path \u2014 dead-code and cycle analysis "
    "are only correct over the full import graph; scanning a subdirectory yields false positives. It is fast (<1s "
    "on 300k lines), so never scope it down for speed. Fixes you apply to reported findings are detected "
    "automatically on later rescans. By default, results are diff-focused to show only the findings YOUR "
    "uncommitted changes touch \u2014 analysis still covers the whole repo, so diff results are focused but never "
    "wrong. Pass diff=false for an explicit full-repository audit. The returned JSON is compact and omits "
    "aggregate totals; use the CLI when you need full report metadata.";

constexpr std::string_view kSummaryDescription =
    "Use this tool when the user explicitly asks to tune, optimize, or adjust their ravlet linting and code-smell "
    "thresholds. It returns a high-level statistical summary of rule violations across the repository without "
    "flooding the context window.\n"
    "\n"
    "Protocol after invoking: analyze which rules generate the most noise based on counts; present a concise, "
    "conversational summary highlighting the top 2-3 noisy rules; offer specific adjustments to the .toml "
    "configuration file, such as raising a complexity threshold or disabling a rule; after user approval, use "
    "normal file-writing capabilities to update the configuration .toml directly.";

// States that the gate is meant to be called from a stop hook rather than directly, and describes
// its repeat-limit deferral as the agent will read it.
constexpr std::string_view kGateDescription =
    "End-of-turn quality gate (intended for a Claude Code Stop hook, not for direct calls): scans the repository "
    "and judges the lines this agent session changed, read from its transcript, committed or not (without a "
    "transcript_path, the uncommitted changes vs HEAD); returns hook-decision JSON that blocks at most twice per "
    "turn-chain. Findings reported more than [gate].repeat_limit times on the same source lines are auto-deferred "
    "for the current coding loop; the first auto-defer expires after three days, while a second auto-defer for the "
    "same lines stays deferred.";

constexpr std::string_view kExplainDescription =
    "Define a finding category in plain English \u2014 a pillar (duplication, dead_code, cycles, boundaries) or a "
    "smell kind (e.g. inappropriate_intimacy, refused_bequest, feature_envy). Use it to explain a finding's `kind` "
    "to the user without guessing. Omit `term` to list all.";

constexpr std::string_view kTriageDescription =
    "Record the USER'S verdict on a finding. Call ONLY when the user explicitly classifies one \u2014 never decide "
    "on their behalf, and never call it as routine bookkeeping. Verdicts (choose by WHY, not by who wrote the "
    "code):\n"
    "\u2022 'debt' \u2014 the finding is REAL but deliberately not being fixed now: pre-existing, out of scope, or "
    "scheduled later. \"I didn't write it\" / \"it predates my change\" is DEBT, not a false positive.\n"
    "\u2022 'false_positive' \u2014 Ravlet is WRONG: it is not a real issue (e.g. 'dead' code that is actually "
    "invoked dynamically). Use only when the analysis itself erred.\n"
    "\u2022 'clear' \u2014 remove a previous verdict.\n"
    "Stored locally, never exported. Debt-marked findings stop being surfaced as stale; false positives feed a "
    "per-pillar accuracy signal and are excluded from resolved-value counts.";

constexpr std::string_view kReportDescription =
    "Summarize Ravlet' local-only usage metrics for a repo: this session and all-time (scans run, findings "
    "reported and later resolved, confirmed fixes, searches served, estimated context saved, stale findings "
    "awaiting human triage). Use when the user asks how Ravlet helped, or before a commit.";

// Each tool gets the part of the server's state that it works with.
RpcOutcome run_scan(ServerState& state, const ScanArgs& args) { return run_scan_tool(state.scans, args); }

// The configuration summary works only with the scans' state, not the gate registry.
RpcOutcome run_summary(ServerState& state, const PathArgs& args) {
  return run_configuration_summary_tool(state.scans, args);
}

// The gate is the only tool given the gate's repeat-limit registry along with the scans' state.
RpcOutcome run_gate(ServerState& state, const GateArgs& args) { return handle_gate_tool(state.scans, state.gate, args); }

// Explain needs no server state, so the state parameter is unnamed and only there to fit the
// shared handler signature.
RpcOutcome run_explain(ServerState&, const ExplainArgs& args) { return run_explain_tool(args); }

RpcOutcome run_triage(ServerState& state, const TriageArgs& args) { return run_triage_tool(state.scans, args); }

RpcOutcome run_report(ServerState& state, const PathArgs& args) { return run_value_report_tool(state.scans, args); }

// Both template parameters are fixed at compile time, so each instantiation is a plain function
// that converts to the `ToolHandler` pointer stored in a row.
template <const auto& kArguments, auto Run>
RpcOutcome read_then_run(ServerState& state, const Json& arguments) {
  // The read yields either the typed argument record at index 0 or an `RpcError`. A refusal is
  // returned as is, so the tool never sees arguments its description rejects.
  auto read = read_tool_arguments(kArguments, arguments);
  if (auto* refused = std::get_if<RpcError>(&read)) return std::move(*refused);
  return Run(state, std::get<0>(read));
}

// A row whose arguments are read, listed and checked by the one description the tool keeps.
template <const auto& kArguments, auto Run>
constexpr ToolRow tool_row(std::string_view name, std::string_view alias, std::string_view description) {
  // `kArguments` is bound by reference as a template argument, so it must have static storage; the
  // row keeps its address for schema building.
  return {name, alias, description, &kArguments, read_then_run<kArguments, Run>};
}

// Row order is the `tools/list` order. The configuration summary has an empty alias, so only its
// listed name finds it.
constexpr std::array<ToolRow, 6> kTools = {{
    tool_row<kScanArguments, run_scan>(kScanToolName, "scan", kScanDescription),
    tool_row<kConfigurationSummaryArguments, run_summary>(kConfigurationSummaryToolName, "", kSummaryDescription),
    tool_row<kGateArguments, run_gate>(kGateToolName, "gate", kGateDescription),
    tool_row<kExplainArguments, run_explain>(kExplainToolName, "explain", kExplainDescription),
    tool_row<kTriageArguments, run_triage>(kTriageToolName, "triage_finding", kTriageDescription),
    tool_row<kValueReportArguments, run_report>(kValueReportToolName, "usage_report", kReportDescription),
}};

}  // namespace

// A view over the static table, valid for the whole run.
std::span<const ToolRow> tool_rows() { return kTools; }

// Linear search over six rows, first match wins. An empty alias is skipped, so an empty name
// cannot match a row through its alias; for example, "scan" finds the first row by alias.
const ToolRow* find_tool(std::string_view name) {
  for (const ToolRow& row : kTools) {
    if (name == row.name || (!row.alias.empty() && name == row.alias)) return &row;
  }
  return nullptr;
}

std::vector<Json> tool_definitions() {
  std::vector<Json> tools;
  tools.reserve(kTools.size());
  for (const ToolRow& row : kTools) {
    Json definition = Json::object();
    definition["name"] = row.name;
    definition["description"] = row.description;
    // The schema comes from the same argument description the handler reads calls by, so listing
    // and checking cannot disagree.
    definition["inputSchema"] = input_schema(*row.arguments);
    tools.push_back(std::move(definition));
  }
  return tools;
}

// Moves each definition into a JSON array and wraps it as `{"tools": [...]}`.
Json tools_list_result() {
  Json tools = Json::array();
  for (Json& definition : tool_definitions()) tools.push_back(std::move(definition));
  return Json{{"tools", std::move(tools)}};
}

// An unknown name is an invalid-params error quoting that name. Otherwise the handler's outcome is
// returned, including its own argument errors.
RpcOutcome handle_tools_call(ServerState& state, const std::string& name, const Json& arguments) {
  const ToolRow* tool = find_tool(name);
  if (tool == nullptr) return RpcError{kInvalidParams, fmt::format("unknown tool: {}", name)};
  return tool->handler(state, arguments);
}

}  // namespace ravlet::mcp
