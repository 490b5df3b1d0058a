#pragma once
// One `tools/call`: picks the tool by name (listed names and their aliases), reads its
// arguments and turns the work's outcome into a tool result or a JSON-RPC error.

#include <string>

#include "mcp/rpc.h"

namespace ravlet::mcp {

struct ServerState;

RpcOutcome handle_tools_call(ServerState& state, const std::string& name, const Json& arguments);

// The individual tools, for the dispatcher above.
RpcOutcome run_explain_tool(const Json& arguments);
RpcOutcome run_triage_tool(ServerState& state, const Json& arguments);
RpcOutcome run_value_report_tool(ServerState& state, const Json& arguments);
RpcOutcome run_scan_tool(ServerState& state, const Json& arguments);
RpcOutcome run_configuration_summary_tool(const Json& arguments);

}  // namespace ravlet::mcp
