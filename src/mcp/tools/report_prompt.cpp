/*
 * Serves the MCP prompt listing and its one prompt, "report", as JSON results. list_prompts
 * describes the prompt and its single optional path argument. get_prompt checks the requested name
 * and takes the path from the arguments, or falls back to a descriptive phrase. It then returns
 * one user message whose text is the instruction, with the tool names filled in and the path
 * placed between its two halves. Both functions keep no state and build fresh JSON on each call.
 */
#include "mcp/tools/report_prompt.h"

#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "mcp/rpc/tool_names.h"

namespace ravlet::mcp {
namespace {

// get_prompt accepts only this exact name; any other name, including a missing or empty one, is
// refused.
constexpr std::string_view kPromptName = "report";
constexpr std::string_view kPromptDescription =
    "Summarize how Ravlet helped this session (fixes auto-detected, searches served, stale findings) \u2014 useful "
    "before a commit.";
// Used when the arguments carry no string "path". It is spliced into the text as plain words, so
// the agent itself works out which root to pass.
constexpr std::string_view kDefaultPath = "the absolute root of the current repository";

// The repository path stands between the two parts; the braces hold tool names.
constexpr std::string_view kInstructionBeforePath =
    "Report the value ravlet (the codebase-intelligence MCP server) provided. All metrics are recorded "
    "automatically and are local-only (.ravlet/local-metrics/), never exported \u2014 you do not report anything "
    "routine.\n"
    "\n"
    "1. Call the ravlet tool `{report_tool}` with path = ";
// Both halves go through fmt::format as format strings, so any literal brace here would be read as
// a replacement field; only report_tool and triage_tool are supplied.
constexpr std::string_view kInstructionAfterPath =
    ".\n"
    "2. Summarize impact-first: findings fixed after ravlet reported them (resolved_by_detector \u2014 "
    "auto-detected, with mean_resolution_days), searches served (note first_searches), est_context_bytes_saved as "
    "~tokens (bytes/4), then scans run (scans_by_origin). Call out two trust signals if non-trivial: "
    "precision_by_detector (detectors with low precision are noisy) and fix_reintroductions_by_detector (fixes "
    "that didn't stick \u2014 likely hotspots). Keep it to a short paragraph plus a small table; if everything is "
    "zero, say Ravlet wasn't used \u2014 don't pad.\n"
    "3. If {report_tool} lists stale_findings, show them to the user and ASK whether each is accepted technical "
    "debt (real, deferred) or a false positive (Ravlet is wrong). Do not decide for them, and remember \"not mine "
    "/ pre-existing\" is DEBT, not a false positive. Record only the answers they give via `{triage_tool}` (match "
    "= a substring of the finding label, note = their rationale).\n"
    "4. If {report_tool}.calibration is non-empty, relay those config-hygiene suggestions to the user as options "
    "(they decide \u2014 Ravlet never edits its own config). Mention gate_conversion if the gate has blocked (how "
    "many caught findings were fixed vs. escaped).\n"
    "5. If run before a commit, end with one line on what remains open.";

}  // namespace

// Produces {"prompts":[{name, description, arguments:[path]}]}. path is declared not required,
// which matches the fallback in get_prompt.
Json list_prompts() {
  Json argument = Json::object();
  argument["name"] = "path";
  argument["description"] = "Absolute project root (defaults to the current workspace)";
  argument["required"] = false;
  Json prompt = Json::object();
  prompt["name"] = kPromptName;
  prompt["description"] = kPromptDescription;
  prompt["arguments"] = Json::array({std::move(argument)});
  return Json{{"prompts", Json::array({std::move(prompt)})}};
}

// Only absent params is refused here. Params that are not an object are read as naming nothing, so
// they fail the name check with "unknown prompt: " and an empty name.
RpcOutcome get_prompt(const Json* params) {
  if (params == nullptr) return RpcError{kInvalidParams, "missing params"};
  std::string name;
  std::string path(kDefaultPath);
  if (params->is_object()) {
    auto name_member = params->find("name");
    if (name_member != params->end() && name_member->is_string()) name = name_member->get<std::string>();
    auto arguments = params->find("arguments");
    if (arguments != params->end() && arguments->is_object()) {
      auto path_member = arguments->find("path");
      if (path_member != arguments->end() && path_member->is_string()) path = path_member->get<std::string>();
    }
  }
  // The comparison is exact: a request for "Report" fails with "unknown prompt: Report".
  if (name != kPromptName) return RpcError{kInvalidParams, fmt::format("unknown prompt: {}", name)};

  // The path is appended rather than formatted, so braces in a caller's path stay literal and
  // cannot be read as replacement fields.
  std::string text = fmt::format(kInstructionBeforePath, fmt::arg("report_tool", kValueReportToolName));
  text.append(path).append(fmt::format(kInstructionAfterPath, fmt::arg("report_tool", kValueReportToolName),
                                       fmt::arg("triage_tool", kTriageToolName)));
  Json content = Json::object();
  content["type"] = "text";
  content["text"] = std::move(text);
  Json message = Json::object();
  message["role"] = "user";
  message["content"] = std::move(content);
  Json result = Json::object();
  result["description"] = "ravlet session value report";
  // The result holds a single user-role text message; its fixed description is separate from
  // kPromptDescription.
  result["messages"] = Json::array({std::move(message)});
  return result;
}

}  // namespace ravlet::mcp
