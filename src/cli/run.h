#pragma once

namespace ravlet::cli {

// The process entry: runs one command and turns its outcome into the exit status,
// writing the fatal-error report for an error.
int main_entry(int argc, char** argv);

}  // namespace ravlet::cli
