#pragma once
// The parsed command line of ravlet.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/arg_parser.h"
#include "findings/scan_options.h"
#include "kestrove/kestrove_args.h"
#include "setup/init_args.h"

namespace ravlet::cli {

struct Sniff {
  std::optional<std::string> path{};
  ScanOptions scan{};
  friend bool operator==(const Sniff&, const Sniff&) = default;
};

struct Explain {
  std::optional<std::string> term{};
  friend bool operator==(const Explain&, const Explain&) = default;
};

using PilkCommand = std::variant<Sniff, Explain>;

struct PilkArgs {
  std::optional<PilkCommand> command{};
  std::optional<std::string> path{};
  ScanOptions scan{};
  friend bool operator==(const PilkArgs&, const PilkArgs&) = default;
};

struct Serve {
  friend bool operator==(const Serve&, const Serve&) = default;
};
using McpCommand = std::variant<Serve>;

struct McpArgs {
  McpCommand command{};
  friend bool operator==(const McpArgs&, const McpArgs&) = default;
};

struct Report {
  std::optional<std::string> path{};
  bool json = false;
  friend bool operator==(const Report&, const Report&) = default;
};
using TolvinCommand = std::variant<Report>;

struct TolvinArgs {
  TolvinCommand command{};
  friend bool operator==(const TolvinArgs&, const TolvinArgs&) = default;
};

using Commands = std::variant<PilkArgs, KestroveArgs, Init, McpArgs, TolvinArgs>;

struct Cli {
  std::optional<std::string> path{};  // the scan root when no subcommand is given
  ScanOptions scan{};
  std::optional<Commands> command{};

  // Parses the process's own arguments. Does not return on help or version (status 0) or on
  // a usage error (status 2).
  static Cli parse();

  // The same, for the given arguments (the first names the program), without ending the process.
  static std::variant<Cli, ParseExit> try_parse_from(const std::vector<std::string>& args);

  friend bool operator==(const Cli&, const Cli&) = default;
};

// The declared command tree, as help and usage errors show it.
CommandSpec declare_cli();

}  // namespace ravlet::cli
