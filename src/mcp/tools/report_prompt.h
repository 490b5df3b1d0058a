#pragma once
// The one prompt the server offers: "report", which asks the agent for a value report.

#include "mcp/rpc/rpc.h"

namespace ravlet::mcp {

// The result of "prompts/list".
Json list_prompts();

// The result of "prompts/get" for the request's "params" (null pointer when the member is missing).
RpcOutcome get_prompt(const Json* params);

}  // namespace ravlet::mcp
