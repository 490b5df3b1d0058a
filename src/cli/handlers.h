#pragma once
// The commands that other subsystems carry out, as the dispatcher calls them. Until a
// subsystem lands, its entry here answers with an error saying so.

#include <string>

#include "findings/command_args.h"
#include "util/error.h"

namespace ravlet {

// Affected-test selection and runner: 0, 1 when a test runner failed, or an error.
Expected<int> run_kestrove_command(const KestroveArgs& args);

// Sets up a repository or a global agent install.
Status run_init(const Init& args);

// Prints the local value report for `root`, as pretty JSON with `json`.
Status run_tolvin_report(const std::string& root, bool json);

}  // namespace ravlet
