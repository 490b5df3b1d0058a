#pragma once

#include <string>

#include "findings/scan_options.h"
#include "pipeline/pipeline.h"
#include "util/error.h"

namespace ravlet::cli {

struct CommandEnvironment;

// One command-line scan of `root`, from its flags to the exit status (0, or 1 when
// --fail-on-new finds a finding at or above its level in a diff-scoped report). `leftovers`
// says what becomes of the scan's parsed files, its report and the printed text.
Expected<int> run_scan_command(const std::string& root, const ScanOptions& options,
                               const CommandEnvironment& environment, Leftovers leftovers);

}  // namespace ravlet::cli
