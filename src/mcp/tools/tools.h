#pragma once
// The tools an agent can call, the gate aside (gate/gate_tool.h), each taking its arguments as
// the agent wrote them. The server's tool table (server/tool_table.cpp) names them and hands each
// what it works with.

#include "mcp/rpc/rpc.h"

namespace ravlet::mcp {

struct ServerScans;

RpcOutcome run_scan_tool(ServerScans& scans, const Json& arguments);
RpcOutcome run_configuration_summary_tool(const Json& arguments);
RpcOutcome run_explain_tool(const Json& arguments);
RpcOutcome run_triage_tool(ServerScans& scans, const Json& arguments);
RpcOutcome run_value_report_tool(ServerScans& scans, const Json& arguments);

}  // namespace ravlet::mcp
