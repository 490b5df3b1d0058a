#pragma once
// The tools an agent can call, one row each: the name `tools/list` shows, the older name
// `tools/call` still accepts, the description written for the agent, the tool's description of
// its arguments, and the handler. Listing and dispatch both read these rows: the schema comes
// from the arguments' description, and the handler reads a call by it and hands the tool its
// record and the part of the server's state that it works with. Fixed; nothing in it depends on
// the repository.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/rpc/rpc.h"

namespace ravlet::mcp {

struct ArgumentsDescription;
struct ServerState;

using ToolHandler = RpcOutcome (*)(ServerState&, const Json&);

struct ToolRow {
  std::string_view name;
  std::string_view alias;  // empty when the tool has none
  std::string_view description;
  const ArgumentsDescription* arguments;
  ToolHandler handler;
};

// In `tools/list` order.
std::span<const ToolRow> tool_rows();

// The row listed as `name` or known by it as an alias; null when there is none.
const ToolRow* find_tool(std::string_view name);

std::vector<Json> tool_definitions();

// {"tools":[...]}: the whole result of `tools/list`.
Json tools_list_result();

// One `tools/call`: the tool's row by its listed name or alias, run on its arguments.
RpcOutcome handle_tools_call(ServerState& state, const std::string& name, const Json& arguments);

}  // namespace ravlet::mcp
