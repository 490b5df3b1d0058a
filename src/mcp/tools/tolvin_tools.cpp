#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "mcp/scans/server_scans.h"
#include "mcp/tools/tools.h"
#include "tolvin/triage_verdict.h"
#include "tolvin/value_report.h"
#include "util/json_write.h"

namespace ravlet::mcp {

RpcOutcome run_triage_tool(ServerScans& scans, const Json& arguments) {
  std::vector<std::string> values;
  for (std::string_view key : {"path", "pillar", "match", "verdict"}) {
    auto value = require_string_argument(arguments, key);
    if (auto* error = std::get_if<RpcError>(&value)) return std::move(*error);
    values.push_back(std::move(std::get<std::string>(value)));
  }
  std::optional<std::string> note;
  if (auto member = arguments.find("note"); member != arguments.end() && member->is_string()) {
    note = member->get<std::string>();
  }
  const ScanContext context(values[0], scans.environment, &scans.kept);
  Expected<std::vector<std::string>> labels =
      ravlet::triage_finding(scans.metrics, context, values[1], values[2], values[3], note);
  if (!labels) return tool_result(labels.error().chain(), true);
  return tool_result(fmt::format("marked {}: {}", values[3], fmt::join(*labels, " | ")), false);
}

RpcOutcome run_value_report_tool(ServerScans& scans, const Json& arguments) {
  auto path = require_string_argument(arguments, "path");
  if (auto* error = std::get_if<RpcError>(&path)) return std::move(*error);
  const ScanContext context(std::get<std::string>(path), scans.environment, &scans.kept);
  Json report = build_value_report(scans.metrics, context);
  std::string text;
  JsonWriter writer(text, JsonLayout::pretty, BadUtf8::refuse);
  writer.value(report);
  if (Status written = writer.status(); !written) {
    return RpcError{kInternalError, fmt::format("serializing usage report: {}", written.error().message())};
  }
  return tool_result(std::move(text), false);
}

}  // namespace ravlet::mcp
