#include <chrono>
#include <string>
#include <utility>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "mcp/scans/configuration_notice.h"
#include "mcp/scans/server_scans.h"
#include "mcp/tools/tools.h"
#include "platform/console.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/process_info.h"
#include "scan_context/scan_context.h"
#include "util/utf8_text.h"

namespace ravlet::mcp {
namespace {

constexpr std::chrono::seconds kSummaryTimeLimit{60};

// The child reads its PATH positionally, so a relative path gets a "./" in front: it can then be
// taken neither for an option ("-x") nor for a subcommand ("sniff", "explain", "help").
std::string positional_path(const std::string& path) {
  return path.empty() || platform::is_absolute_path(path) ? path : "./" + path;
}

Expected<std::string> run_summary_child(const std::string& path) {
  Expected<std::string> executable = platform::current_executable_path();
  if (!executable) return std::move(executable).error().context("resolving current executable");
  platform::ProcessSpec spec;
  spec.program = *executable;
  spec.args = {"pilk", positional_path(path), "--summary"};
  spec.stdin_mode = platform::ChildStream::null_device;
  spec.timeout = kSummaryTimeLimit;
  Expected<platform::ProcessResult> ran = platform::run_process(spec);
  if (!ran) return std::move(ran).error().context("running `ravlet pilk --summary`");
  if (ran->timed_out) return Error::format("summary command timed out after {}s", kSummaryTimeLimit.count());
  if (ran->exit_code != 0) {
    const std::string& errors = ran->stderr_bytes;
    return Error::format("summary command failed: {}", is_valid_utf8(errors) ? errors : std::string());
  }
  if (!is_valid_utf8(ran->stdout_bytes)) return Error("summary command emitted non-UTF-8 output");
  return std::move(ran->stdout_bytes);
}

}  // namespace

const ToolArguments<PathArgs> kConfigurationSummaryArguments{
    argument<&PathArgs::path>("path", "Absolute path to the repository root", {.required = true, .names_path = true})};

RpcOutcome run_configuration_summary_tool(ServerScans& scans, const PathArgs& args) {
  // The counts leave out what the configuration accepts. The child's standard error is no part of
  // the answer, so the notices that change what is left out are told from the configuration here,
  // as an answer that runs no scan tells them.
  const ScanContext context(args.path, scans.environment, &scans.kept);
  tell_configuration_set_aside(context);
  const std::optional<std::string> configuration = configuration_notices(context, nullptr);
  Expected<std::string> summary = run_summary_child(args.path);
  if (!summary) return with_leading_notice(tool_result(summary.error().chain(), true), configuration);
  return with_leading_notice(tool_result(std::move(*summary), false), configuration);
}

}  // namespace ravlet::mcp
