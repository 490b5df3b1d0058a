#pragma once
// What the agent server keeps for all of its requests: how its scans run, what it keeps between
// them, the metrics state of its session and the gate's repeat-limit registry. Built where the
// server starts and kept until every request has ended, so that two servers in one process
// share none of it.

#include "mcp/gate/gate_repeat_limit.h"
#include "metrics/state.h"
#include "pipeline/pipeline.h"
#include "scan_context/kept_between_scans.h"
#include "scan_context/scan_context.h"

namespace ravlet::mcp {

struct ServerState {
  ScanEnvironment environment;
  TimingLines timing = TimingLines::off;
  // Handed down with every scan context the server builds.
  KeptBetweenScans kept{environment.user_git};
  metrics::MetricsState metrics{};
  GateRegistry gate{};

  // Every scan of the server leaves its file snapshot in the server's metrics state.
  ScanObserver observer() { return ScanObserver{timing, &metrics}; }
};

}  // namespace ravlet::mcp
