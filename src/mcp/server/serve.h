#pragma once
// `mcp serve`: the server's state, its methods and its tools, joined to the stdio transport.

#include "pipeline/stage_timer.h"
#include "util/error.h"

namespace ravlet {
struct ScanEnvironment;
}

namespace ravlet::mcp {

// `environment` and `timing` as the command's door read them; every scan of the server uses them.
Status serve_stdio(const ScanEnvironment& environment, TimingLines timing);

}  // namespace ravlet::mcp
