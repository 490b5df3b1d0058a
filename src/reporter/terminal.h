#pragma once
// The human-readable report: title, optional scan-issue block, the five sections in a fixed
// order and, on request, the legend. Built whole in memory; nothing is printed here.

#include <optional>
#include <string>

#include "reporter/report.h"

namespace ravlet {

// The environment and stream facts that decide whether colour escapes are written.
struct ColorEnvironment {
  std::optional<std::string> clicolor_force;
  std::optional<std::string> no_color;
  std::optional<std::string> clicolor;
  bool stdout_is_terminal = false;
};

// CLICOLOR_FORCE other than "0" forces colour; else NO_COLOR turns it off; else colour when
// standard output is a terminal and CLICOLOR is not "0".
bool color_enabled(const ColorEnvironment& environment);

// Both read from the environment by the command's door.
struct TerminalReportSettings {
  bool color = false;
  bool show_scan_issues = false;  // the issue block also needs a non-zero `files_skipped`
};

// Every line ends with a line feed.
std::string render_terminal_report(const AnalysisReport& report, bool explain,
                                   const TerminalReportSettings& settings);

}  // namespace ravlet
