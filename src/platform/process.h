#pragma once
// Child processes: started from an argument vector (never through a shell), waited for
// with an optional time limit, killed and reaped when it runs out.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/input_limit.h"
#include "util/error.h"

namespace ravlet::platform {

enum class ChildStream {
  piped,        // captured into ProcessResult by a reader thread of its own
  inherited,    // the caller's own stream
  null_device,  // empty input, discarded output
};

struct ProcessSpec {
  // A bare name is looked up on the search path.
  std::string program;
  std::vector<std::string> args;
  // Empty: the caller's current directory.
  std::string working_directory;
  // Set in the child's environment on top of the caller's.
  std::vector<std::pair<std::string, std::string>> env_additions;
  // Left out of the child's environment, names compared as the system does.
  std::vector<std::string> env_removals;
  // Piped: the child reads `input`, then the end of it.
  ChildStream stdin_mode = ChildStream::null_device;
  // Fed by a thread of ours while the outputs are read, so that a child that answers as it reads
  // never waits on us; a child that stops reading early has what it read.
  std::string input;
  ChildStream stdout_mode = ChildStream::piped;
  ChildStream stderr_mode = ChildStream::piped;
  // Covers the whole run, draining the output included. Nothing: wait as long as it takes.
  std::optional<std::chrono::milliseconds> timeout;
  // The most bytes kept of each piped output; a child that writes more is killed and the run
  // fails, so an endless writer cannot use up memory before its time limit.
  std::size_t output_limit = kInputLimitBytes;
  // Lets a time-out kill whatever the child started too. Turn off for a child that shares
  // the terminal with us and must see its Ctrl-C.
  bool own_process_group = true;
};

struct ProcessResult {
  // The child was killed at the time limit; the output holds what was read until then.
  bool timed_out = false;
  std::optional<int> exit_code;    // set when the child exited by itself
  std::optional<int> signal;       // set when a signal ended it (never on Windows)
  std::string stdout_bytes;        // piped streams only
  std::string stderr_bytes;

  bool succeeded() const { return !timed_out && exit_code == 0; }
};

// Runs the child to its end. Errors: the child could not be started (the OS error, e.g.
// not found), waiting for it failed, or it wrote more than `output_limit`; a child that fails
// or times out is a result.
Expected<ProcessResult> run_process(const ProcessSpec& spec);

}  // namespace ravlet::platform
