#pragma once
// `ravlet kestrove`: select the tests the current changes can reach, then show the plan or run it.

#include "findings/command_args.h"
#include "util/error.h"

namespace ravlet {

struct ScanEnvironment;

// 0, or 1 when some test runner failed; an error when nothing could be selected.
Expected<int> run_kestrove_command(const KestroveArgs& args, const ScanEnvironment& environment);

}  // namespace ravlet
