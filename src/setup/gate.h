#pragma once
// The Claude Code Stop hook that runs our end-of-turn gate through the MCP server.

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "setup/install_scope.h"
#include "util/error.h"

namespace ravlet {

// Adds or replaces our hook in `.claude/settings.json` under `base`.
Expected<std::string> install_gate_hook(const std::string& base, InstallScope scope);

// The settings value with our hook in place: the first of ours under "Stop" is replaced where it
// stands, or a group of its own is appended, and ours leave "SubagentStop". The user's hooks stay
// where they are, in the groups that hold ours too.
Status add_gate_hook(nlohmann::json& settings);

// One hook of a group's "hooks" array, ours when it names our gate tool anywhere inside.
bool is_gate_hook_entry(const nlohmann::json& hook);
// Takes our hooks out of every group of `groups`; a group left with none goes too.
void remove_gate_hooks(nlohmann::json& groups);

}  // namespace ravlet
