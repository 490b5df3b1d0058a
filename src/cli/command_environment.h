#pragma once
// Everything the environment says about a command, read once after the command line is parsed
// and handed down: no library below reads the environment itself.

#include <optional>
#include <string>

#include "pipeline/stage_timer.h"
#include "reporter/terminal.h"
#include "scan_context/scan_context.h"

namespace ravlet::cli {

struct CommandEnvironment {
  ScanEnvironment scan;
  // RAVLET_TIMING present, whatever its value; "smells" adds the smell detectors' line.
  TimingLines timing = TimingLines::off;
  // RAVLET_SCAN_DIAGNOSTICS or RAVLET_TIMING present: the report's own outputs carry the issues.
  bool scan_diagnostics = false;
  ColorEnvironment colour;
  // HOME, else USERPROFILE, as set: where `init` installs outside a repository.
  std::optional<std::string> user_home;
};

CommandEnvironment read_command_environment();

}  // namespace ravlet::cli
