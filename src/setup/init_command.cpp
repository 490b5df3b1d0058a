#include <string>
#include <vector>

#include <fmt/core.h>

#include "config/default_template.h"
#include "git_files/repository_top.h"
#include "platform/console.h"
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
constexpr std::string_view kSelfImprovementQuestion =
    "Enable ravlet self-improvement?\nravlet learns from this session \u2014 which findings you fix, which you "
    "dismiss as false positives \u2014 to tune what it surfaces and to show its value (`tolvin_report`). That session "
    "data is saved ONLY on your disk (.ravlet/local-metrics/) and is NEVER transmitted anywhere. Declining stops the "
    "on-disk recording; ravlet still works fully.";
constexpr std::string_view kPyprojectQuestion =
    "pyproject.toml found \u2014 keep Ravlet' config there ([tool.ravlet]) instead of creating ravlet.toml?";
constexpr std::string_view kNoFlags =
    "no TTY and no flags \u2014 run interactively, or pass e.g. `ravlet init --agent claude-code --gate --yes` (see "
    "--help)";
constexpr std::string_view kOtherAgentLine =
    "any MCP client works: speak JSON-RPC over stdio to `ravlet mcp serve` (tools: pilk_sniff, tolvin_triage, "
    "tolvin_report)";
constexpr std::string_view kNoConfigPathLine =
    "no MCP config path is known for this agent yet; use `ravlet mcp serve` from your agent's MCP settings";
constexpr std::string_view kExperimentalNote =
    "experimental Stop hook: may be noisy on short sessions or general Q&A turns; best used on edit turns";

std::string shown(std::string_view path) { return decode_utf8_lossy(path); }

std::optional<std::string> find_git_root(const std::string& start) {
  return enclosing_repository_top(start, UnsureGitEntry::passed_over);
}

Expected<std::string> home_directory(const std::optional<std::string>& home) {
  if (!home || !platform::is_absolute_path(*home)) {
    return Error("cannot install globally: user home directory is unavailable");
  }
  return *home;
}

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
  const std::string config = platform::join_path(root, pyproject_mode ? "pyproject.toml" : "ravlet.toml");
  // An existing ravlet.toml is left as it is, so only a new one is written.
  if (pyproject_mode || !platform::path_exists(config)) paths.push_back(config);
  paths.push_back(platform::join_path(root, ".ravlet"));
  if (agent.kind != AgentKind::Other && agent.project_mcp_config) {
    paths.push_back(platform::join_path(root, *agent.project_mcp_config));
  }
  auto skill = skill_destinations(root, agent.id, /*global=*/false);
  if (!skill) return std::move(skill).error();
  paths.insert(paths.end(), skill->begin(), skill->end());
  if (gate) paths.push_back(platform::join_path(platform::join_path(root, ".claude"), "settings.json"));
  paths.push_back(platform::join_path(root, ".gitignore"));
  return refuse_linked_paths(root, paths);
}

}  // namespace

Status run_init(const Init& args, const std::optional<std::string>& user_home) {
  std::string requested;
  if (args.path) {
    requested = *args.path;
  } else {
    auto current = platform::current_directory();
    if (!current) return std::move(current).error().context("getting current directory");
    requested = *current;
  }
  auto canonical = platform::canonical_path(requested);
  if (!canonical) return std::move(canonical).error().context(fmt::format("resolving {}", shown(requested)));
  const std::string directory = *canonical;
  if (platform::path_kind(directory) != platform::PathKind::directory) {
    return Error::format("{} is not a directory", shown(directory));
  }

  const std::optional<std::string> git_root = find_git_root(directory);
  const bool interactive = platform::stdin_is_terminal() && platform::stderr_is_terminal();

  std::string agent_id;
  if (args.agent) {
    agent_id = *args.agent;
  } else if (interactive) {
    std::vector<std::string> labels;
    for (const AgentSpec& spec : AGENTS) labels.emplace_back(spec.label);
    auto chosen = prompt_select(kAgentQuestion, labels, 0);
    if (!chosen) return std::move(chosen).error();
    agent_id = AGENTS[*chosen].id;
  } else if (args.yes) {
    agent_id = "claude-code";
  } else {
    return Error(std::string(kNoFlags));
  }
  if (agent_by_id(agent_id) == nullptr) {
    return Error::format("unknown --agent '{}' (claude-code | cursor | cline | codex | opencode | pi | other)",
                         agent_id);
  }
  const AgentSpec* agent = agent_by_id(agent_id);
  if (agent == nullptr) return Error("validated agent disappeared");

  const bool global = !git_root.has_value();
  std::string target = directory;
  if (git_root) {
    if (*git_root != directory) {
      platform::write_stderr(fmt::format(
          "note: {} is a subdirectory of the repository at {} \u2014 Ravlet' graph analysis is only correct over the "
          "full repo; consider running `ravlet init {}` instead.\n",
          shown(directory), shown(*git_root), shown(*git_root)));
    }
  } else {
    platform::write_stderr(fmt::format("warning: {} is not part of a Git repository.\n", shown(directory)));
    auto home = home_directory(user_home);
    if (!home) return std::move(home).error();
    std::vector<std::string> targets = global_install_targets(*agent, *home);
    const std::string targets_text =
        targets.empty() ? std::string("your agent's user-level MCP settings") : joined(targets, " and ");
    if (!args.yes) {
      if (!interactive) {
        return Error::format("global installation requires confirmation; rerun with --yes to configure {}",
                             targets_text);
      }
      auto confirmed = prompt_confirm(
          fmt::format("Install Ravlet globally for {} instead?\nThis will configure {} and make Ravlet available in "
                      "every project.",
                      agent->label, targets_text),
          false);
      if (!confirmed) return std::move(confirmed).error();
      if (!*confirmed) return platform::write_stdout("Ravlet was not installed.\n");
    }
    target = *home;
  }

  bool gate = false;
  if (!agent->supports_gate_hook) {
    if (args.gate) platform::write_stderr("note: --gate is Claude Code-only (Stop hooks); skipping.\n");
  } else if (args.gate) {
    gate = true;
  } else if (interactive && !args.yes) {
    auto confirmed = prompt_confirm(kGateQuestion, false);
    if (!confirmed) return std::move(confirmed).error();
    gate = *confirmed;
  }

  bool self_improvement = !global && !args.no_metrics;
  if (self_improvement && interactive && !args.yes) {
    auto confirmed = prompt_confirm(kSelfImprovementQuestion, true);
    if (!confirmed) return std::move(confirmed).error();
    self_improvement = *confirmed;
  }

  bool pyproject_mode = false;
  if (!global && interactive && !args.yes &&
      platform::path_exists(platform::join_path(target, "pyproject.toml")) &&
      !platform::path_exists(platform::join_path(target, "ravlet.toml"))) {
    auto confirmed = prompt_confirm(kPyprojectQuestion, false);
    if (!confirmed) return std::move(confirmed).error();
    pyproject_mode = *confirmed;
  }

  auto executable_path = platform::current_executable_path();
  if (!executable_path) return std::move(executable_path).error().context("locating the ravlet executable");
  const std::string executable = decode_utf8_lossy(*executable_path);

  if (!global) {
    Status unlinked = refuse_linked_project_paths(target, *agent, gate, pyproject_mode);
    if (!unlinked) return unlinked;
  }

  std::vector<std::string> lines;
  bool configured_in_pyproject = false;
  if (!global) {
    if (Status done = take_line(write_default_config(path_from_utf8(target), self_improvement, pyproject_mode), lines);
        !done) {
      return done;
    }
    configured_in_pyproject = pyproject_mode || lines.back() == kPyprojectKeptOutcome;
    if (Status done = take_line(ensure_local_data_dir(target), lines); !done) return done;
  }
  const auto& config_path = global ? agent->global_mcp_config : agent->project_mcp_config;
  if (agent->kind == AgentKind::Other) {
    lines.emplace_back(kOtherAgentLine);
  } else if (!config_path) {
    lines.emplace_back(kNoConfigPathLine);
  } else {
    auto registered = global ? register_mcp_server_global(target, agent->id, executable)
                             : register_mcp_server_project(target, agent->id, executable);
    if (Status done = take_line(std::move(registered), lines); !done) return done;
  }
  auto skill = install_skill(target, agent->id, global);
  if (!skill) return std::move(skill).error();
  if (*skill) lines.push_back(std::move(**skill));
  if (gate) {
    const InstallScope scope = global ? InstallScope::global : InstallScope::project;
    if (Status done = take_line(install_gate_hook(target, scope), lines); !done) return done;
    platform::write_stderr(fmt::format("note: {}.\n", kExperimentalNote));
    lines.push_back(fmt::format("{}.", kExperimentalNote));
  }
  if (!global) {
    if (Status done = take_line(ensure_gitignore_entry(target), lines); !done) return done;
  }

  std::string summary = fmt::format("\nRavlet is set up {}:\n", global ? std::string("globally")
                                                                      : fmt::format("in {}", shown(target)));
  for (const std::string& line : lines) summary += fmt::format("  \u2022 {}\n", line);
  const std::string_view restart_hint = agent->supports_gate_hook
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
        configured_in_pyproject ? "pyproject.toml [tool.ravlet]" : "ravlet.toml", restart_hint);
  }
  return platform::write_stdout(summary);
}

}  // namespace ravlet
