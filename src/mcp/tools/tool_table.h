#pragma once
// The tools an agent sees in `tools/list`: names, descriptions written for the agent, and the
// schemas of their arguments. Fixed; nothing in it depends on the repository.

#include <vector>

#include "mcp/transport/rpc.h"

namespace ravlet::mcp {

std::vector<Json> tool_definitions();

// {"tools":[...]}: the whole result of `tools/list`.
Json tools_list_result();

}  // namespace ravlet::mcp
