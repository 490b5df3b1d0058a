#pragma once
// The commands that other subsystems carry out, as the dispatcher calls them. Until a
// subsystem lands, its entry here answers with an error saying so.

#include <string>

#include "findings/command_args.h"
#include "kestrove/command.h"
#include "util/error.h"

namespace ravlet {

struct ScanEnvironment;

// Prints the local value report for `root`, as pretty JSON with `json`.
Status run_tolvin_report(const std::string& root, bool json, const ScanEnvironment& environment);

}  // namespace ravlet
