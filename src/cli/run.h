#pragma once

#include "util/error.h"

namespace ravlet::cli {

// Parses the process's command line and runs exactly one command; its exit status or error.
Expected<int> run();

// The process entry: runs `run` and turns its outcome into the exit status, writing the
// fatal-error report for an error.
int main_entry();

}  // namespace ravlet::cli
