#pragma once
// The stdio transport of `mcp serve`: builds the asynchronous runtime, reads request lines from
// standard input until it ends or Ctrl-C arrives, answers each request on the blocking pool under
// a time limit, and drops the runtime. What a request means is the server's to say: the
// transport knows no method and no tool.

#include <functional>
#include <optional>

#include "mcp/rpc/rpc.h"
#include "util/error.h"

namespace ravlet::mcp {

// What the transport calls on the server above it.
struct TransportHooks {
  // The response to one parsed request, nothing when it has no id. Runs on the blocking pool,
  // several at once.
  std::function<std::optional<Json>(const Json& message)> answer;
  // Every 30 seconds on the blocking pool; reading waits until it is over.
  std::function<void()> tick;
  // Once, after the loop has ended and the writer has drained.
  std::function<void()> shutdown;
};

// Returns when input ends or Ctrl-C arrives; requests still running then finish first.
Status serve_stdio_transport(const TransportHooks& hooks);

}  // namespace ravlet::mcp
