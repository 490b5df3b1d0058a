/*
 * Dispatches tool calls and implements the explain, triage and value-report tools over raw JSON
 * arguments. handle_tools_call looks the name up in the tool table, refuses NUL characters in path
 * arguments, then passes the raw arguments to that row's handler. The triage and value-report
 * handlers build a scan context from the path and the shared server state, and read or update its
 * metrics.
 */
#include "mcp/tools/tool_calls.h"

#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "findings/explanation.h"
#include "mcp/server_state.h"
#include "mcp/tools/tool_table.h"
#include "tolvin/triage_verdict.h"
#include "tolvin/value_report.h"
#include "util/json_write.h"

namespace ravlet::mcp {
// A missing or non-string term lists every explanation; only a string that names no known term is
// an error.
RpcOutcome run_explain_tool(const Json& arguments) {
  std::vector<Explanation> explanations;
  std::optional<std::string> term;
  if (arguments.is_object()) {
    auto member = arguments.find("term");
    if (member != arguments.end() && member->is_string()) term = member->get<std::string>();
  }
  if (term) {
    std::optional<Explanation> found = explanation_for_term(*term);
    if (!found) return RpcError{kInvalidParams, fmt::format("unknown term '{}' (omit to list all)", *term)};
    explanations.push_back(std::move(*found));
  } else {
    explanations = all_explanations();
  }
  std::string text;
  // If serialization throws, the tool answers with an empty array instead of an error result.
  try {
    text = explanations_to_json_text(explanations);
  } catch (const std::exception&) {
    text = "[]";
  }
  return tool_result(std::move(text), false);
}

RpcOutcome run_triage_tool(ServerState& state, const Json& arguments) {
  std::vector<std::string> values;
  // The four required strings are read in order, so values[0..3] are path, pillar, match and
  // verdict; the first one missing returns its error.
  for (std::string_view key : {"path", "pillar", "match", "verdict"}) {
    auto value = require_string_argument(arguments, key);
    if (auto* error = std::get_if<RpcError>(&value)) return std::move(*error);
    values.push_back(std::move(std::get<std::string>(value)));
  }
  std::optional<std::string> note;
  // A note that is present but not a string is ignored, not refused.
  if (auto member = arguments.find("note"); member != arguments.end() && member->is_string()) {
    note = member->get<std::string>();
  }
  const ScanContext context(values[0], state.environment, &state.kept);
  Expected<std::vector<std::string>> labels =
      ravlet::triage_finding(state.metrics, context, values[1], values[2], values[3], note);
  if (!labels) return tool_result(labels.error().chain(), true);
  return tool_result(fmt::format("marked {}: {}", values[3], fmt::join(*labels, " | ")), false);
}

RpcOutcome run_value_report_tool(ServerState& state, const Json& arguments) {
  auto path = require_string_argument(arguments, "path");
  if (auto* error = std::get_if<RpcError>(&path)) return std::move(*error);
  const ScanContext context(std::get<std::string>(path), state.environment, &state.kept);
  Json report = build_value_report(state.metrics, context);
  std::string text;
  JsonWriter writer(text, JsonLayout::pretty, BadUtf8::refuse);
  writer.value(report);
  if (Status written = writer.status(); !written) {
    return RpcError{kInternalError, fmt::format("serializing usage report: {}", written.error().message())};
  }
  return tool_result(std::move(text), false);
}

namespace {

// The system sees a path only up to its first NUL while our own joins keep the rest: a folder
// would be walked below itself without end.
std::optional<RpcError> refuse_nul_in_paths(const Json& arguments) {
  // Missing or non-string values pass; only a string containing a NUL byte is refused, and the
  // error names its key.
  auto refused = [](const Json* value, std::string_view key) -> std::optional<RpcError> {
    if (value == nullptr || !value->is_string()) return std::nullopt;
    if (value->get_ref<const std::string&>().find('\0') == std::string::npos) return std::nullopt;
    return RpcError{kInvalidParams, fmt::format("invalid arguments: `{}` contains a NUL character", key)};
  };
  // For positional arguments, only the first element is checked, as the path: ["/a\0b"] is refused
  // as `path`.
  if (arguments.is_array()) return arguments.empty() ? std::nullopt : refused(&arguments[0], "path");
  if (!arguments.is_object()) return std::nullopt;
  // The keys are checked in this order, so when both hold a NUL, the error reports path.
  for (std::string_view key : {"path", "transcript_path"}) {
    auto member = arguments.find(key);
    if (auto error = refused(member == arguments.end() ? nullptr : &*member, key)) return error;
  }
  return std::nullopt;
}

}  // namespace

RpcOutcome handle_tools_call(ServerState& state, const std::string& name, const Json& arguments) {
  const ToolRow* tool = find_tool(name);
  if (tool == nullptr) return RpcError{kInvalidParams, fmt::format("unknown tool: {}", name)};
  // This check runs before the handler, so no handler receives a path with a NUL in it. An unknown
  // tool name is reported ahead of it.
  if (std::optional<RpcError> refused = refuse_nul_in_paths(arguments)) return std::move(*refused);
  return tool->handler(state, arguments);
}

}  // namespace ravlet::mcp
