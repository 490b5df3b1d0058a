#include "cli/command_environment.h"

#include <optional>
#include <string>

#include "platform/console.h"

namespace ravlet::cli {
namespace {

std::optional<std::string> non_empty(std::optional<std::string> value) {
  if (value && value->empty()) return std::nullopt;
  return value;
}

UserGitEnvironment read_user_git_environment() {
  UserGitEnvironment environment;
  environment.home = non_empty(platform::env_var("HOME"));
  if (!environment.home) environment.home = non_empty(platform::env_var("USERPROFILE"));
  environment.xdg_config_home = non_empty(platform::env_var("XDG_CONFIG_HOME"));
  return environment;
}

TimingLines timing_lines(const std::optional<std::string>& value) {
  if (!value) return TimingLines::off;
  return *value == "smells" ? TimingLines::stages_and_smells : TimingLines::stages;
}

}  // namespace

CommandEnvironment read_command_environment() {
  const std::optional<std::string> timing = platform::env_var("RAVLET_TIMING");
  CommandEnvironment environment;
  environment.scan.analysis_cache = platform::env_var("RAVLET_ANALYSIS_CACHE");
  environment.scan.user_git = read_user_git_environment();
  environment.timing = timing_lines(timing);
  environment.scan_diagnostics = timing.has_value() || platform::env_var("RAVLET_SCAN_DIAGNOSTICS").has_value();
  environment.colour = ColorEnvironment{.clicolor_force = platform::env_var("CLICOLOR_FORCE"),
                                        .no_color = platform::env_var("NO_COLOR"),
                                        .clicolor = platform::env_var("CLICOLOR"),
                                        .stdout_is_terminal = platform::stdout_takes_colour_escapes()};
  return environment;
}

}  // namespace ravlet::cli
