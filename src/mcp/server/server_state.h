#pragma once
// What the agent server keeps for all of its requests: what its scans share (the environment,
// timing, what is kept between scans and the metrics state of its session) and the gate's
// repeat-limit registry. Built where the server starts and kept until every request has ended,
// so that two servers in one process share none of it.

#include "mcp/gate/gate_repeat_limit.h"
#include "mcp/scans/server_scans.h"

namespace ravlet::mcp {

struct ServerState {
  ServerScans scans;
  GateRegistry gate{};
};

}  // namespace ravlet::mcp
