#include "cli/run.h"

#include <new>

#include <oneapi/tbb/global_control.h>

#include <type_traits>

#include "cli/command_environment.h"
#include "cli/command_line.h"
#include "cli/explain_command.h"
#include "cli/fatal_error.h"
#include "cli/scan_command.h"
#include "kestrove/command.h"
#include "mcp/server/serve.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "setup/agents.h"
#include "tolvin/usage.h"

namespace ravlet::cli {
namespace {

constexpr std::string_view kServerBanner = "ravlet MCP server running on stdio\n";

std::string root_or_current(const std::optional<std::string>& path) { return path.value_or("."); }

Expected<int> status_of(Status status) {
  if (!status) return std::move(status).error();
  return 0;
}

// The scan commands print one report and exit, so what they are done with is left to the exit.
Expected<int> scan_once(const std::optional<std::string>& path, const ScanOptions& options,
                        const CommandEnvironment& environment) {
  return run_scan_command(root_or_current(path), options, environment, Leftovers::left_to_exit);
}

Expected<int> run_pilk(const PilkArgs& pilk, const CommandEnvironment& environment) {
  if (!pilk.command) return scan_once(pilk.path, pilk.scan, environment);
  if (const auto* sniff = std::get_if<Sniff>(&*pilk.command)) return scan_once(sniff->path, sniff->scan, environment);
  return print_explanations(std::get<Explain>(*pilk.command).term);
}

Expected<int> run_mcp_serve(const CommandEnvironment& environment) {
  // Standard output carries the protocol, so the banner goes to standard error.
  platform::write_stderr(kServerBanner);
  return status_of(mcp::serve_stdio(environment.scan, environment.timing));
}

Expected<int> run_command(const Commands& command, const CommandEnvironment& environment) {
  return std::visit(
      [&environment](const auto& args) -> Expected<int> {
        using Args = std::decay_t<decltype(args)>;
        if constexpr (std::is_same_v<Args, PilkArgs>) {
          return run_pilk(args, environment);
        } else if constexpr (std::is_same_v<Args, KestroveArgs>) {
          return run_kestrove_command(args, environment.scan);
        } else if constexpr (std::is_same_v<Args, Init>) {
          return status_of(run_init(args, environment.user_home));
        } else if constexpr (std::is_same_v<Args, McpArgs>) {
          return run_mcp_serve(environment);
        } else {
          static_assert(std::is_same_v<Args, TolvinArgs>);
          const Report& report = std::get<Report>(args.command);
          return status_of(run_tolvin_report(root_or_current(report.path), report.json, environment.scan));
        }
      },
      command);
}

}  // namespace

Expected<int> run() {
  const Cli cli = Cli::parse();
  const CommandEnvironment environment = read_command_environment();
  // With a subcommand, only that subcommand's own PATH and flags count.
  if (cli.command) return run_command(*cli.command, environment);
  return scan_once(cli.path, cli.scan, environment);
}

int main_entry() {
  // A reader that goes away must surface as a write error, which output printing forgives.
  platform::prepare_standard_streams();
  platform::grow_heaps_in_large_steps();
  // The workers of the data-parallel pool are joined before the process ends, so none is still
  // running while it exits (under wine such a thread's last call to its server fails noisily).
  tbb::task_scheduler_handle workers{tbb::attach{}};
  int status = 1;
  if (Expected<int> outcome = run()) {
    status = *outcome;
  } else {
    platform::write_stderr(format_fatal_error(outcome.error()));
  }
  (void)tbb::finalize(workers, std::nothrow);
  return status;
}

}  // namespace ravlet::cli
