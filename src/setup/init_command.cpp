/*
 * Runs `ravlet init` in two phases: first every choice is settled into an InitPlan, by flags, by
 * questions when stdin and stderr are both terminals, or by defaults; then write_setup writes each
 * file and collects one summary line per step. Outside a repository the install goes to the user's
 * home, after a confirmation or --yes. Before any project file is written every path the install
 * touches is checked for links, and run_init turns running out of memory into an error.
 */
#include <string>
#include <vector>

#include <fmt/core.h>

#include "config/configuration_file.h"
#include "config/default_template.h"
#include "git_files/repository_top.h"
#include "mcp/rpc/tool_names.h"
#include "platform/console.h"
#include "platform/input_limit.h"
#include "platform/path_kind.h"
#include "platform/path_status.h"
#include "platform/paths.h"
#include "platform/process_info.h"
#include "setup/agents.h"
#include "setup/gate.h"
#include "setup/local_data.h"
#include "setup/mcp_registration.h"
#include "setup/questions.h"
#include "setup/skill.h"
#include "util/filesystem_path.h"
#include "util/utf8_text.h"

namespace ravlet {
namespace {

constexpr std::string_view kAgentQuestion = "Which coding agent will use Ravlet here?";
constexpr std::string_view kGateQuestion =
    "Also check the agent's changes at the end of every turn?\n(installs an experimental Stop hook running a "
    "diff-scoped scan; noisy on short sessions or Q&A turns, so it is best for edit turns; blocks at most twice, so "
    "false positives never trap the agent. If disabled, the agent will still be able to use the SKILL that is "
    "configured.)";
// {} is the value report tool.
constexpr std::string_view kSelfImprovementQuestion =
    "Enable ravlet self-improvement?\nravlet learns from this session \u2014 which findings you fix, which you "
    "dismiss as false positives \u2014 to tune what it surfaces and to show its value (`{}`). That session data is "
    "saved ONLY on your disk (.ravlet/local-metrics/) and is NEVER transmitted anywhere. Declining stops the on-disk "
    "recording; ravlet still works fully.";
constexpr std::string_view kPyprojectQuestion =
    "pyproject.toml found \u2014 keep Ravlet' config there ([tool.ravlet]) instead of creating ravlet.toml?";
// Reported when neither a terminal, --agent nor --yes settles the agent.
constexpr std::string_view kNoFlags =
    "no TTY and no flags \u2014 run interactively, or pass e.g. `ravlet init --agent claude-code --gate --yes` (see "
    "--help)";
// The braces hold the scan, triage and value report tools.
constexpr std::string_view kOtherAgentLine =
    "any MCP client works: speak JSON-RPC over stdio to `ravlet mcp serve` (tools: {}, {}, {})";
constexpr std::string_view kNoConfigPathLine =
    "no MCP config path is known for this agent yet; use `ravlet mcp serve` from your agent's MCP settings";
constexpr std::string_view kExperimentalNote =
    "experimental Stop hook: may be noisy on short sessions or general Q&A turns; best used on edit turns";

// Paths are decoded lossily for messages, so invalid UTF-8 never stops the output.
std::string shown(std::string_view path) { return decode_utf8_lossy(path); }

std::string self_improvement_question() {
  return fmt::format(kSelfImprovementQuestion, mcp::kValueReportToolName);
}

std::string other_agent_line() {
  return fmt::format(kOtherAgentLine, mcp::kScanToolName, mcp::kTriageToolName, mcp::kValueReportToolName);
}

std::optional<std::string> find_git_root(const std::string& start) {
  return enclosing_repository_top(start, UnsureGitEntry::passed_over);
}

Expected<std::string> home_directory(const std::optional<std::string>& home) {
  // A missing or relative home is refused, since every global file is joined onto it.
  if (!home || !platform::is_absolute_path(*home)) {
    return Error("cannot install globally: user home directory is unavailable");
  }
  return *home;
}

// Separators go only between parts: {"a", "b"} with " and " gives "a and b", and no parts give an
// empty string.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

// Adds the step's line, or hands its error back.
Status take_line(Expected<std::string> line, std::vector<std::string>& lines) {
  if (!line) return std::move(line).error();
  lines.push_back(std::move(*line));
  return {};
}

// Everything a project install will read or write, checked before the first file is touched so
// that a linked path stops the install whole rather than half-way.
Status refuse_linked_project_paths(const std::string& root, const AgentSpec& agent, bool gate, bool pyproject_mode) {
  std::vector<std::string> paths;
  // In pyproject mode the configuration is edited into pyproject.toml, so that file is listed even
  // when it exists.
  const std::string config = platform::join_path(root, pyproject_mode ? "pyproject.toml" : "ravlet.toml");
  // An existing ravlet.toml is left as it is, so only a new one is written.
  if (pyproject_mode || !platform::path_exists(config)) paths.push_back(config);
  paths.push_back(platform::join_path(root, ".ravlet"));
  // The Other agent registers no MCP file, so none is checked for it.
  if (agent.kind != AgentKind::Other && agent.project_mcp_config) {
    paths.push_back(platform::join_path(root, *agent.project_mcp_config));
  }
  // Skill destinations are checked for every agent, and finding them can itself fail.
  auto skill = skill_destinations(root, agent.id, /*global=*/false);
  if (!skill) return std::move(skill).error();
  paths.insert(paths.end(), skill->begin(), skill->end());
  // The settings file is checked only when the gate hook will be written there.
  if (gate) paths.push_back(platform::join_path(platform::join_path(root, ".claude"), "settings.json"));
  paths.push_back(platform::join_path(root, ".gitignore"));
  return refuse_linked_paths(root, paths);
}

// The directory that PATH, or else the current directory, names, made canonical.
Expected<std::string> resolve_directory(const std::optional<std::string>& path) {
  std::string requested;
  if (path) {
    requested = *path;
  } else {
    auto current = platform::current_directory();
    if (!current) return std::move(current).error().context("getting current directory");
    requested = *current;
  }
  // Made canonical before the directory check, so a link to a directory passes and errors name the
  // resolved path.
  auto canonical = platform::canonical_path(requested);
  if (!canonical) return std::move(canonical).error().context(fmt::format("resolving {}", shown(requested)));
  if (platform::path_kind(*canonical) != platform::PathKind::directory) {
    return Error::format("{} is not a directory", shown(*canonical));
  }
  return std::move(*canonical);
}

// The id --agent gives, the one chosen from the menu, or the default that --yes takes.
Expected<std::string> requested_agent_id(const Init& args, bool interactive) {
  // --agent wins over the menu and --yes; whether the id exists is checked by choose_agent.
  if (args.agent) return *args.agent;
  if (interactive) {
    std::vector<std::string> labels;
    for (const AgentSpec& spec : AGENTS) labels.emplace_back(spec.label);
    // Labels follow AGENTS' order and default index 0 is its first entry, so the chosen index maps
    // straight back to an id.
    auto chosen = prompt_select(kAgentQuestion, labels, 0);
    if (!chosen) return std::move(chosen).error();
    return std::string(AGENTS[*chosen].id);
  }
  // Without a terminal, --yes takes claude-code, the menu's default.
  if (args.yes) return std::string("claude-code");
  return Error(std::string(kNoFlags));
}

Expected<const AgentSpec*> choose_agent(const Init& args, bool interactive) {
  auto id = requested_agent_id(args, interactive);
  if (!id) return std::move(id).error();
  const AgentSpec* agent = agent_by_id(*id);
  // An --agent id that names no entry ends init before anything is written.
  if (agent == nullptr) {
    return Error::format("unknown --agent '{}' (claude-code | cursor | cline | codex | opencode | pi | other)", *id);
  }
  return agent;
}

// Where the files go: the directory itself inside a repository, the user's home outside one.
struct InstallPlace {
  std::string target;
  bool global = false;
};

// Outside a repository, the user's home once they confirm; nothing when they decline.
Expected<std::optional<InstallPlace>> confirm_global_install(const std::string& directory, const AgentSpec& agent,
                                                             const Init& args, bool interactive,
                                                             const std::optional<std::string>& user_home) {
  // The warning is printed before the home is checked, so it shows even when the install then
  // fails.
  platform::write_stderr(fmt::format("warning: {} is not part of a Git repository.\n", shown(directory)));
  auto home = home_directory(user_home);
  if (!home) return std::move(home).error();
  std::vector<std::string> targets = global_install_targets(agent, *home);
  const std::string targets_text =
      targets.empty() ? std::string("your agent's user-level MCP settings") : joined(targets, " and ");
  // --yes skips the question; without it and without a terminal the global install is refused
  // rather than assumed.
  if (!args.yes) {
    if (!interactive) {
      return Error::format("global installation requires confirmation; rerun with --yes to configure {}",
                           targets_text);
    }
    // The question defaults to no.
    auto confirmed = prompt_confirm(
        fmt::format("Install Ravlet globally for {} instead?\nThis will configure {} and make Ravlet available in "
                    "every project.",
                    agent.label, targets_text),
        false);
    if (!confirmed) return std::move(confirmed).error();
    // A declined question yields no place, which set_up reports as not installed.
    if (!*confirmed) return std::optional<InstallPlace>();
  }
  return std::optional<InstallPlace>(InstallPlace{std::move(*home), true});
}

Expected<std::optional<InstallPlace>> choose_install_place(const std::string& directory,
                                                           const std::optional<std::string>& git_root,
                                                           const AgentSpec& agent, const Init& args, bool interactive,
                                                           const std::optional<std::string>& user_home) {
  if (!git_root) return confirm_global_install(directory, agent, args, interactive, user_home);
  // A subdirectory of a repository is still installed where asked; the note only points at the
  // top.
  if (*git_root != directory) {
    platform::write_stderr(fmt::format(
        "note: {} is a subdirectory of the repository at {} \u2014 Ravlet' graph analysis is only correct over the "
        "full repo; consider running `ravlet init {}` instead.\n",
        shown(directory), shown(*git_root), shown(*git_root)));
  }
  return std::optional<InstallPlace>(InstallPlace{directory, false});
}

Expected<bool> choose_gate(const AgentSpec& agent, const Init& args, bool interactive) {
  // Agents without Stop-hook support never get the gate; --gate for them only earns a note.
  if (!agent.supports_gate_hook) {
    if (args.gate) platform::write_stderr("note: --gate is Claude Code-only (Stop hooks); skipping.\n");
    return false;
  }
  if (args.gate) return true;
  // Without a terminal or with --yes, the gate stays off unless --gate asked for it; the question
  // defaults to no.
  if (!interactive || args.yes) return false;
  return prompt_confirm(kGateQuestion, false);
}

Expected<bool> choose_self_improvement(const InstallPlace& place, const Init& args, bool interactive) {
  // Global installs never record metrics and --no-metrics always wins; otherwise recording is on,
  // both unasked and as the question's default.
  if (place.global || args.no_metrics) return false;
  if (!interactive || args.yes) return true;
  return prompt_confirm(self_improvement_question(), true);
}

// Asked only when a pyproject.toml could take the configuration that no ravlet.toml holds yet:
// one set aside for its size could not, and writing the configuration says so.
Expected<bool> choose_pyproject_mode(const InstallPlace& place, const Init& args, bool interactive) {
  const std::string pyproject = platform::join_path(place.target, "pyproject.toml");
  // Asked only for a project install, interactively without --yes, where pyproject.toml exists and
  // ravlet.toml does not.
  if (place.global || !interactive || args.yes || !platform::path_exists(pyproject) ||
      platform::path_exists(platform::join_path(place.target, "ravlet.toml"))) {
    return false;
  }
  Expected<ConfigurationFileRead> read = read_configuration_file(path_from_utf8(pyproject));
  // A pyproject.toml that cannot be read is still offered; only one marked set aside skips the
  // question.
  if (read && read->set_aside) return false;
  return prompt_confirm(kPyprojectQuestion, false);
}

Expected<std::string> locate_executable() {
  auto executable_path = platform::current_executable_path();
  // This path is what the MCP registration points the agent at.
  if (!executable_path) return std::move(executable_path).error().context("locating the ravlet executable");
  return decode_utf8_lossy(*executable_path);
}

// Everything settled before the first file is written.
struct InitPlan {
  // Refers into AGENTS, which outlives every plan.
  const AgentSpec& agent;
  InstallPlace place;
  bool gate = false;
  bool self_improvement = false;
  bool pyproject_mode = false;
  std::string executable;
};

struct WrittenSetup {
  std::vector<std::string> lines;  // one per step, for the summary
  // True when pyproject mode was chosen or the configuration step reported kPyprojectKeptOutcome.
  bool configured_in_pyproject = false;
};

Status take_registration_line(const InitPlan& plan, std::vector<std::string>& lines) {
  const AgentSpec& agent = plan.agent;
  const std::string& target = plan.place.target;
  // The global or the project MCP path, matching where the install goes.
  const auto& config_path = plan.place.global ? agent.global_mcp_config : agent.project_mcp_config;
  // Other gets a line on connecting any MCP client instead of a registration.
  if (agent.kind == AgentKind::Other) {
    lines.push_back(other_agent_line());
    return {};
  }
  // An agent with no known file for this scope gets a hint instead of an error.
  if (!config_path) {
    lines.emplace_back(kNoConfigPathLine);
    return {};
  }
  return take_line(plan.place.global ? register_mcp_server_global(target, agent.id, plan.executable)
                                     : register_mcp_server_project(target, agent.id, plan.executable),
                   lines);
}

// Each step in turn; the first that fails ends the setup, and what the earlier ones wrote stays.
Expected<WrittenSetup> write_setup(const InitPlan& plan) {
  const std::string& target = plan.place.target;
  const bool global = plan.place.global;
  WrittenSetup written;
  std::vector<std::string>& lines = written.lines;
  // Project installs write the configuration and the local data folder first; a global install
  // skips both, and the .gitignore entry too.
  if (!global) {
    if (Status done = take_line(write_default_config(path_from_utf8(target), plan.self_improvement,
                                                     plan.pyproject_mode),
                                lines);
        !done) {
      return std::move(done).error();
    }
    // Compares with the line the configuration step just pushed, which take_line has added since
    // the step succeeded.
    written.configured_in_pyproject = plan.pyproject_mode || lines.back() == kPyprojectKeptOutcome;
    if (Status done = take_line(ensure_local_data_dir(target), lines); !done) return std::move(done).error();
  }
  if (Status done = take_registration_line(plan, lines); !done) return std::move(done).error();
  // The skill step may produce no line, and then nothing is added to the summary.
  auto skill = install_skill(target, plan.agent.id, global);
  if (!skill) return std::move(skill).error();
  if (*skill) lines.push_back(std::move(**skill));
  if (plan.gate) {
    // The settings file is written with the install's scope.
    const InstallScope scope = global ? InstallScope::global : InstallScope::project;
    if (Status done = take_line(install_gate_hook(target, scope), lines); !done) return std::move(done).error();
    // The experimental note goes to stderr now and into the summary as well.
    platform::write_stderr(fmt::format("note: {}.\n", kExperimentalNote));
    lines.push_back(fmt::format("{}.", kExperimentalNote));
  }
  if (!global) {
    // The .gitignore entry is the last step, after every other file is written.
    if (Status done = take_line(ensure_gitignore_entry(target), lines); !done) return std::move(done).error();
  }
  return written;
}

std::string summary_text(const InitPlan& plan, const WrittenSetup& written) {
  const bool global = plan.place.global;
  // The heading names the target only for a project install.
  std::string summary = fmt::format("\nRavlet is set up {}:\n", global ? std::string("globally")
                                                                      : fmt::format("in {}", shown(plan.place.target)));
  for (const std::string& line : written.lines) summary += fmt::format("  \u2022 {}\n", line);
  // Only Claude Code supports the gate hook, so this flag picks its reload wording.
  const std::string_view restart_hint = plan.agent.supports_gate_hook
                                            ? "Reload your Claude Code window to pick up the MCP server."
                                            : "Restart your agent to pick up the MCP server.";
  if (global) {
    summary += fmt::format(
        "\nRavlet will use each repository's configuration, or built-in defaults when none exists.\n{}\n",
        restart_hint);
  } else {
    summary += fmt::format(
        "\nYou're running on defaults. Everything ravlet does \u2014 thresholds, excludes, boundaries, "
        "self-improvement \u2014 is configured in {}.\n{}\n",
        written.configured_in_pyproject ? "pyproject.toml [tool.ravlet]" : "ravlet.toml", restart_hint);
  }
  return summary;
}

Status set_up(const Init& args, const std::optional<std::string>& user_home) {
  auto resolved = resolve_directory(args.path);
  if (!resolved) return std::move(resolved).error();
  const std::string directory = std::move(*resolved);

  const std::optional<std::string> git_root = find_git_root(directory);
  // Interactive only when stdin and stderr are both terminals; the summary still goes to stdout,
  // which may be redirected.
  const bool interactive = platform::stdin_is_terminal() && platform::stderr_is_terminal();
  auto agent = choose_agent(args, interactive);
  if (!agent) return std::move(agent).error();
  auto place = choose_install_place(directory, git_root, **agent, args, interactive, user_home);
  if (!place) return std::move(place).error();
  // Declining the global install is no error: a line is printed and that write's status is
  // returned.
  if (!*place) return platform::write_stdout("Ravlet was not installed.\n");

  InitPlan plan{**agent, std::move(**place)};
  // The choices are settled in the order their questions are asked: agent, place, gate,
  // self-improvement, pyproject mode.
  auto gate = choose_gate(plan.agent, args, interactive);
  if (!gate) return std::move(gate).error();
  plan.gate = *gate;
  auto self_improvement = choose_self_improvement(plan.place, args, interactive);
  if (!self_improvement) return std::move(self_improvement).error();
  plan.self_improvement = *self_improvement;
  auto pyproject_mode = choose_pyproject_mode(plan.place, args, interactive);
  if (!pyproject_mode) return std::move(pyproject_mode).error();
  plan.pyproject_mode = *pyproject_mode;
  // Located before any write, so a failure here leaves no file touched.
  auto executable = locate_executable();
  if (!executable) return std::move(executable).error();
  plan.executable = std::move(*executable);

  // Only project installs are checked for links.
  if (!plan.place.global) {
    Status unlinked = refuse_linked_project_paths(plan.place.target, plan.agent, plan.gate, plan.pyproject_mode);
    if (!unlinked) return unlinked;
  }
  auto written = write_setup(plan);
  if (!written) return std::move(written).error();
  return platform::write_stdout(summary_text(plan, *written));
}

}  // namespace

Status run_init(const Init& args, const std::optional<std::string>& user_home) {
  // Each file is replaced whole or not at all, so a step that runs out of memory leaves its file
  // as it was.
  return platform::out_of_memory_as_error([&] { return set_up(args, user_home); });
}

}  // namespace ravlet
