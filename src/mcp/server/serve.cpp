#include "mcp/server/serve.h"

#include <nlohmann/json.hpp>

#include "mcp/scans/server_metrics.h"
#include "mcp/server/protocol.h"
#include "mcp/server/server_state.h"
#include "mcp/transport/stdio_transport.h"
#include "platform/fs.h"
#include "platform/memory.h"

namespace ravlet::mcp {

Status serve_stdio(const ScanEnvironment& environment, TimingLines timing) {
  // Scans of one repository follow each other for the whole session.
  platform::keep_freed_memory_for_reuse();
  // A server killed during a gate call leaves its copy of a source file behind: the one started in
  // its place removes it before any call.
  platform::remove_abandoned_scratch_directories();
  // What the server keeps between scans is set up from the environment as the state is built.
  ServerState state{.scans{.environment = environment, .timing = timing}};
  return serve_stdio_transport({
      .answer = [&state](const Json& message) { return handle_jsonrpc_request(state, message); },
      .tick = [&state] { metrics_tick_task(state.scans); },
      .shutdown = [&state] { final_metrics_flush_task(state.scans); },
  });
}

}  // namespace ravlet::mcp
