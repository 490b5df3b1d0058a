#pragma once
// How a scan is observed: set where the command or the agent server starts, handed to the
// pipeline, and acted on for one scan by `ObservedScan` (observed_scan.h).

#include "pipeline/stage_timer.h"

namespace ravlet {

namespace metrics {
class MetricsState;
}

// What becomes of a scan's parsed files and module graph once its report stands.
enum class Leftovers {
  // At once: the process goes on (the agent server, tests, benches).
  freed,
  // Never: a command that prints one report and exits leaves them to the exit, since the system
  // takes the whole address space back far faster than millions of frees.
  left_to_exit,
};

// What becomes of the findings that triage verdicts and accept texts hide.
enum class HiddenFindings {
  // Left out of the report, as every consumer of a scan wants it.
  dropped,
  // Kept: for triage, which judges them itself, since a verdict must be found to be withdrawn.
  kept,
};

// What the command or the agent server running a scan asks of it besides its report, decided
// where the command starts. Whoever runs the scans owns what it points to.
struct ScanObserver {
  TimingLines timing = TimingLines::off;
  // The metrics state of the command or the agent server: receives the file snapshot that a
  // cached scan leaves, and keeps each root's set of low-precision detectors for the demotion.
  // Without one the snapshot is not taken and the set is computed for every scan.
  metrics::MetricsState* metrics = nullptr;
  Leftovers leftovers = Leftovers::freed;
  HiddenFindings hidden = HiddenFindings::dropped;
};

}  // namespace ravlet
