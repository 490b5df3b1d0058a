#pragma once
// The Claude Code Stop hook that runs our end-of-turn gate through the MCP server.

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "setup/install_scope.h"
#include "util/error.h"

namespace ravlet {

// Adds or replaces our hook group in `.claude/settings.json` under `base`.
Expected<std::string> install_gate_hook(const std::string& base, InstallScope scope);

// The settings value with our hook group in place; `path` only names the file in messages.
Status add_gate_hook(nlohmann::json& settings);

bool is_gate_hook_entry(const nlohmann::json& group);
void remove_gate_hooks(nlohmann::json& groups);

}  // namespace ravlet
