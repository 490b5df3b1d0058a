#pragma once
// `mcp serve`: builds the asynchronous runtime, serves JSON-RPC over standard input and output
// until input ends or Ctrl-C arrives, then drops the runtime.

#include "pipeline/stage_timer.h"
#include "util/error.h"

namespace ravlet {
struct ScanEnvironment;
}

namespace ravlet::mcp {

// `environment` and `timing` as the command's door read them; every scan of the server uses them.
Status serve_stdio(const ScanEnvironment& environment, TimingLines timing);

}  // namespace ravlet::mcp
