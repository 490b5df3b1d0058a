/*
 * Reads every environment variable a command uses into one CommandEnvironment, in a single call to
 * read_command_environment. The Git variables go through a table of names and member pointers, so
 * each one is stored as set or absent and never interpreted here. RAVLET_TIMING is read once and
 * decides both the timing level and whether scan diagnostics are on. The colour variables and the
 * terminal test are gathered together, for the reporter to weigh.
 */
#include "cli/command_environment.h"

#include <optional>
#include <string>
#include <utility>

#include "platform/console.h"

namespace ravlet::cli {
namespace {

// Each as set: what a value means to Git, an empty one included, is told below.
UserGitEnvironment read_user_git_environment() {
  // Each row pairs a variable name with the UserGitEnvironment member it fills, so a new variable
  // needs only a row here and a matching member; the loop stays the same.
  constexpr std::pair<const char*, std::optional<std::string> UserGitEnvironment::*> kVariables[] = {
      {"HOME", &UserGitEnvironment::home},
      {"USERPROFILE", &UserGitEnvironment::user_profile},
      {"HOMEDRIVE", &UserGitEnvironment::home_drive},
      {"HOMEPATH", &UserGitEnvironment::home_path},
      {"XDG_CONFIG_HOME", &UserGitEnvironment::xdg_config_home},
      {"GIT_CONFIG_GLOBAL", &UserGitEnvironment::config_global},
      {"GIT_CONFIG_SYSTEM", &UserGitEnvironment::config_system},
      {"GIT_CONFIG_NOSYSTEM", &UserGitEnvironment::config_nosystem},
      {"GIT_DIR", &UserGitEnvironment::git_dir},
      {"GIT_WORK_TREE", &UserGitEnvironment::work_tree},
      {"GIT_COMMON_DIR", &UserGitEnvironment::common_dir},
      {"GIT_INDEX_FILE", &UserGitEnvironment::index_file},
      {"GIT_OBJECT_DIRECTORY", &UserGitEnvironment::object_directory},
  };
  UserGitEnvironment environment;
  for (const auto& [name, member] : kVariables) environment.*member = platform::env_var(name);
  return environment;
}

TimingLines timing_lines(const std::optional<std::string>& value) {
  if (!value) return TimingLines::off;
  // Only the exact value "smells" adds the smell detectors' line; any other value, the empty
  // string included, gives stages alone, e.g. RAVLET_TIMING=1 gives TimingLines::stages.
  return *value == "smells" ? TimingLines::stages_and_smells : TimingLines::stages;
}

}  // namespace

CommandEnvironment read_command_environment() {
  const std::optional<std::string> timing = platform::env_var("RAVLET_TIMING");
  CommandEnvironment environment;
  environment.scan.analysis_cache = platform::env_var("RAVLET_ANALYSIS_CACHE");
  environment.scan.user_git = read_user_git_environment();
  // HOME wins whenever it is set, even to an empty string; USERPROFILE is used only when HOME is
  // absent.
  environment.user_home = environment.scan.user_git.home ? environment.scan.user_git.home
                                                         : environment.scan.user_git.user_profile;
  environment.timing = timing_lines(timing);
  // Timing output implies diagnostics: with RAVLET_TIMING set, RAVLET_SCAN_DIAGNOSTICS is not
  // needed.
  environment.scan_diagnostics = timing.has_value() || platform::env_var("RAVLET_SCAN_DIAGNOSTICS").has_value();
  environment.colour = ColorEnvironment{.clicolor_force = platform::env_var("CLICOLOR_FORCE"),
                                        .no_color = platform::env_var("NO_COLOR"),
                                        .clicolor = platform::env_var("CLICOLOR"),
                                        .stdout_is_terminal = platform::stdout_takes_colour_escapes()};
  return environment;
}

}  // namespace ravlet::cli
