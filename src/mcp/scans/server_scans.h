#pragma once
// What every scan of one agent server shares: how its scans run, what it keeps between them and
// the metrics state of its session. The server's state (server/server_state.h) owns it for as
// long as the server runs, so that two servers in one process share none of it.

#include "metrics/state.h"
#include "pipeline/pipeline.h"
#include "scan_context/kept_between_scans.h"
#include "scan_context/scan_context.h"

namespace ravlet::mcp {

struct ServerScans {
  ScanEnvironment environment;
  TimingLines timing = TimingLines::off;
  // Handed down with every scan context the server builds.
  KeptBetweenScans kept{environment.user_git};
  metrics::MetricsState metrics{};

  // Every scan of the server leaves its file snapshot in the server's metrics state.
  ScanObserver observer() { return ScanObserver{timing, &metrics}; }
};

}  // namespace ravlet::mcp
