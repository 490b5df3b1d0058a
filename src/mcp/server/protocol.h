#pragma once
// Gives one parsed JSON-RPC message its meaning: finds the method, runs it, and wraps the
// outcome in a response when the message has an id. Keeps no state between messages; what the
// tools keep belongs to the server.

#include <optional>

#include "mcp/rpc/rpc.h"

namespace ravlet::mcp {

struct ServerState;

// The whole response object, or nothing when the message has no id (the method still runs).
// Tools work with the server's state.
std::optional<Json> handle_jsonrpc_request(ServerState& state, const Json& message);

}  // namespace ravlet::mcp
