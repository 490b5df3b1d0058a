#pragma once
// The tools an agent can call, the gate aside (gate/gate_tool.h), each with the record of its
// arguments and their description, from which the server's tool table (server/tool_table.cpp)
// lists them and reads every call.

#include <optional>
#include <string>

#include "mcp/arguments/tool_arguments.h"
#include "mcp/rpc/rpc.h"

namespace ravlet::mcp {

struct ScanArgs;
struct ServerScans;

struct PathArgs {
  std::string path;
};

struct ExplainArgs {
  std::optional<std::string> term;
};

struct TriageArgs {
  std::string path;
  std::string pillar;
  std::string match;
  std::string verdict;
  std::optional<std::string> note;
};

extern const ToolArguments<PathArgs> kConfigurationSummaryArguments;
extern const ToolArguments<ExplainArgs> kExplainArguments;
extern const ToolArguments<TriageArgs> kTriageArguments;
extern const ToolArguments<PathArgs> kValueReportArguments;

RpcOutcome run_scan_tool(ServerScans& scans, const ScanArgs& args);
RpcOutcome run_configuration_summary_tool(ServerScans& scans, const PathArgs& args);
RpcOutcome run_explain_tool(const ExplainArgs& args);
RpcOutcome run_triage_tool(ServerScans& scans, const TriageArgs& args);
RpcOutcome run_value_report_tool(ServerScans& scans, const PathArgs& args);

}  // namespace ravlet::mcp
