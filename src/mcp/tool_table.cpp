/*
 * Builds the `tools/list` result by hand. `property` makes one argument schema, and `tool` wraps
 * the properties and required names into a definition with an `inputSchema` of type object.
 * `tool_definitions` pushes six tools in a fixed order, which is the order the agent sees.
 * `tools_list_result` wraps those definitions under a `tools` key. Nothing here reads a call's
 * arguments; the schemas only describe them to the agent.
 */
#include "mcp/tool_table.h"

#include <initializer_list>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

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

// The gate text here describes a diff-scoped scan of uncommitted changes, and carries the same
// repeat-limit deferral wording shown to the agent.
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

// An empty type omits the `type` key altogether, so the property accepts any JSON type.
// `stop_hook_active` relies on this.
Json property(std::string_view type, std::string_view description) {
  Json schema = Json::object();
  if (!type.empty()) schema["type"] = type;
  schema["description"] = description;
  return schema;
}

Json tool(std::string_view name, std::string_view description, Json properties,
          std::initializer_list<std::string_view> required) {
  Json schema = Json::object();
  schema["type"] = "object";
  schema["properties"] = std::move(properties);
  // With no required names the `required` key is left out, as for the explain tool, whose only
  // argument is optional.
  if (required.size() != 0) {
    Json names = Json::array();
    for (std::string_view field : required) names.push_back(field);
    schema["required"] = std::move(names);
  }
  Json definition = Json::object();
  definition["name"] = name;
  definition["description"] = description;
  definition["inputSchema"] = std::move(schema);
  return definition;
}

}  // namespace

std::vector<Json> tool_definitions() {
  std::vector<Json> tools;

  // `property` sets no default, so the diff flag gets its `"default": true` added afterwards,
  // before it is moved into the scan tool's properties.
  Json diff = property("boolean",
                       "Filter findings to uncommitted working-tree changes vs HEAD (needs git). Defaults to true; "
                       "pass false for a full-repository report. Full-graph analysis either way.");
  diff["default"] = true;
  // Only `path` is required. Threshold, limit and diff are optional, and a limit of 0 is described
  // as unlimited.
  tools.push_back(tool("pilk_sniff", kScanDescription,
                       Json{{"path", property("string", "Absolute path to the REPOSITORY ROOT (not a subdirectory)")},
                            {"threshold", property("integer", "Duplication token threshold")},
                            {"limit", property("integer", "Cap each pillar to top-N ranked findings (0 = unlimited)")},
                            {"diff", std::move(diff)}},
                       {"path"}));

  tools.push_back(tool("get_configuration_summary", kSummaryDescription,
                       Json{{"path", property("string", "Absolute path to the repository root")}}, {"path"}));

  tools.push_back(tool("pilk_gate", kGateDescription,
                       Json{{"path", property("string", "Repository root")},
                            {"stop_hook_active", property("", "Pass ${stop_hook_active} from the hook input")}},
                       {"path"}));

  tools.push_back(tool("pilk_explain", kExplainDescription,
                       Json{{"term", property("string", "Pillar key or smell kind; omit to list all")}}, {}));

  // Triage requires path, pillar, match and verdict; `note` alone is optional.
  tools.push_back(tool(
      "tolvin_triage", kTriageDescription,
      Json{{"path", property("string", "Project root")},
           {"pillar", property("string", "duplication | dead_code | cycles | boundaries | smells")},
           {"match", property("string",
                              "Case-insensitive substring of the finding label (as shown in scan output / "
                              "tolvin_report.stale_findings)")},
           {"verdict", property("string", "debt | false_positive | clear")},
           {"note", property("string", "Optional one-line user rationale")}},
      {"path", "pillar", "match", "verdict"}));

  // The report tool takes only the root to report on, and requires it.
  tools.push_back(tool("tolvin_report", kReportDescription,
                       Json{{"path", property("string", "Project root to report on")}}, {"path"}));
  return tools;
}

Json tools_list_result() {
  Json tools = Json::array();
  for (Json& definition : tool_definitions()) tools.push_back(std::move(definition));
  return Json{{"tools", std::move(tools)}};
}

}  // namespace ravlet::mcp
