#include "mcp/server/tool_table.h"

#include <array>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "mcp/gate/gate_tool.h"
#include "mcp/server/server_state.h"
#include "mcp/tools/tools.h"

namespace ravlet::mcp {
namespace {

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

constexpr std::string_view kGateDescription =
    "End-of-turn quality gate (intended for a Claude Code Stop hook, not for direct calls): diff-scoped scan of "
    "uncommitted changes; returns hook-decision JSON that blocks at most twice per turn-chain. Findings reported "
    "more than [gate].repeat_limit times on the same source lines are auto-deferred for the current coding loop; "
    "the first auto-defer expires after three days, while a second auto-defer for the same lines stays deferred.";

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

Json property(std::string_view type, std::string_view description) {
  Json schema = Json::object();
  if (!type.empty()) schema["type"] = type;
  schema["description"] = description;
  return schema;
}

Json object_schema(Json properties, std::initializer_list<std::string_view> required) {
  Json schema = Json::object();
  schema["type"] = "object";
  schema["properties"] = std::move(properties);
  if (required.size() != 0) {
    Json names = Json::array();
    for (std::string_view field : required) names.push_back(field);
    schema["required"] = std::move(names);
  }
  return schema;
}

Json scan_schema() {
  Json diff = property("boolean",
                       "Filter findings to uncommitted working-tree changes vs HEAD (needs git). Defaults to true; "
                       "pass false for a full-repository report. Full-graph analysis either way.");
  diff["default"] = true;
  return object_schema(Json{{"path", property("string", "Absolute path to the REPOSITORY ROOT (not a subdirectory)")},
                            {"threshold", property("integer", "Duplication token threshold")},
                            {"limit", property("integer", "Cap each pillar to top-N ranked findings (0 = unlimited)")},
                            {"diff", std::move(diff)}},
                       {"path"});
}

Json summary_schema() {
  return object_schema(Json{{"path", property("string", "Absolute path to the repository root")}}, {"path"});
}

Json gate_schema() {
  return object_schema(Json{{"path", property("string", "Repository root")},
                            {"stop_hook_active", property("", "Pass ${stop_hook_active} from the hook input")}},
                       {"path"});
}

Json explain_schema() {
  return object_schema(Json{{"term", property("string", "Pillar key or smell kind; omit to list all")}}, {});
}

Json triage_schema() {
  return object_schema(
      Json{{"path", property("string", "Project root")},
           {"pillar", property("string", "duplication | dead_code | cycles | boundaries | smells")},
           {"match", property("string",
                              "Case-insensitive substring of the finding label (as shown in scan output / "
                              "tolvin_report.stale_findings)")},
           {"verdict", property("string", "debt | false_positive | clear")},
           {"note", property("string", "Optional one-line user rationale")}},
      {"path", "pillar", "match", "verdict"});
}

Json report_schema() {
  return object_schema(Json{{"path", property("string", "Project root to report on")}}, {"path"});
}

template <RpcOutcome (*Run)(const Json&)>
RpcOutcome without_state(ServerState&, const Json& arguments) {
  return Run(arguments);
}

template <RpcOutcome (*Run)(ServerScans&, const Json&)>
RpcOutcome with_scans(ServerState& state, const Json& arguments) {
  return Run(state.scans, arguments);
}

RpcOutcome run_gate(ServerState& state, const Json& arguments) {
  return handle_gate_tool(state.scans, state.gate, arguments);
}

constexpr std::array<ToolRow, 6> kTools = {{
    {"pilk_sniff", "scan", with_scans<run_scan_tool>, kScanDescription, scan_schema},
    {"get_configuration_summary", "", without_state<run_configuration_summary_tool>, kSummaryDescription,
     summary_schema},
    {"pilk_gate", "gate", run_gate, kGateDescription, gate_schema},
    {"pilk_explain", "explain", without_state<run_explain_tool>, kExplainDescription, explain_schema},
    {"tolvin_triage", "triage_finding", with_scans<run_triage_tool>, kTriageDescription, triage_schema},
    {"tolvin_report", "usage_report", with_scans<run_value_report_tool>, kReportDescription, report_schema},
}};

// The system sees a path only up to its first NUL while our own joins keep the rest: a folder
// would be walked below itself without end.
std::optional<RpcError> refuse_nul_in_paths(const Json& arguments) {
  auto refused = [](const Json* value, std::string_view key) -> std::optional<RpcError> {
    if (value == nullptr || !value->is_string()) return std::nullopt;
    if (value->get_ref<const std::string&>().find('\0') == std::string::npos) return std::nullopt;
    return RpcError{kInvalidParams, fmt::format("invalid arguments: `{}` contains a NUL character", key)};
  };
  if (arguments.is_array()) return arguments.empty() ? std::nullopt : refused(&arguments[0], "path");
  if (!arguments.is_object()) return std::nullopt;
  for (std::string_view key : {"path", "transcript_path"}) {
    auto member = arguments.find(key);
    if (auto error = refused(member == arguments.end() ? nullptr : &*member, key)) return error;
  }
  return std::nullopt;
}

}  // namespace

std::span<const ToolRow> tool_rows() { return kTools; }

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
    definition["inputSchema"] = row.input_schema();
    tools.push_back(std::move(definition));
  }
  return tools;
}

Json tools_list_result() {
  Json tools = Json::array();
  for (Json& definition : tool_definitions()) tools.push_back(std::move(definition));
  return Json{{"tools", std::move(tools)}};
}

RpcOutcome handle_tools_call(ServerState& state, const std::string& name, const Json& arguments) {
  const ToolRow* tool = find_tool(name);
  if (tool == nullptr) return RpcError{kInvalidParams, fmt::format("unknown tool: {}", name)};
  if (std::optional<RpcError> refused = refuse_nul_in_paths(arguments)) return std::move(*refused);
  return tool->handler(state, arguments);
}

}  // namespace ravlet::mcp
