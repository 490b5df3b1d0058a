/*
 * Holds the table of agents init can set up and two lookups over it: one by id, and one for the
 * user-level paths a global install writes, joined onto the home and made printable.
 */
#include "setup/agents.h"

#include "platform/paths.h"
#include "util/utf8_text.h"

namespace ravlet {

// Fields in order: project MCP config, project skill dir, global MCP config, global skill dir, id,
// label, kind, MCP format and Stop-hook support; only Claude Code supports the hook, and the Other
// entry has neither paths nor a format.
const std::array<AgentSpec, 7> AGENTS = {{
    {".mcp.json", ".claude/skills/ravlet", ".claude.json", ".claude/skills/ravlet", "claude-code", "Claude Code",
     AgentKind::ClaudeCode, McpConfigFormat::McpServersJson, true},
    {".cursor/mcp.json", std::nullopt, ".cursor/mcp.json", std::nullopt, "cursor", "Cursor", AgentKind::Cursor,
     McpConfigFormat::McpServersJson, false},
    {".cline/mcp.json", ".cline/skills/ravlet", ".cline/data/settings/cline_mcp_settings.json", ".cline/skills/ravlet",
     "cline", "Cline", AgentKind::Cline, McpConfigFormat::McpServersJson, false},
    {".codex/config.toml", ".codex/skills/ravlet", ".codex/config.toml", ".codex/skills/ravlet", "codex", "Codex",
     AgentKind::Codex, McpConfigFormat::CodexToml, false},
    {"opencode.jsonc", ".opencode/skills/ravlet", ".config/opencode/opencode.json", ".config/opencode/skills/ravlet",
     "opencode", "OpenCode", AgentKind::OpenCode, McpConfigFormat::OpenCodeJson, false},
    {".pi/mcp.json", ".pi/skills/ravlet", ".pi/agent/mcp.json", ".pi/agent/skills/ravlet", "pi", "Pi", AgentKind::Pi,
     McpConfigFormat::McpServersJson, false},
    {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "other", "Other / none", AgentKind::Other, std::nullopt,
     false},
}};

const AgentSpec* agent_by_id(std::string_view id) {
  for (const AgentSpec& agent : AGENTS) {
    if (agent.id == id) return &agent;
  }
  return nullptr;
}

void push_joined_path_display(std::vector<std::string>& list, std::string_view base, std::string_view relative) {
  // Lossy UTF-8 decoding keeps a path with invalid bytes printable in the question.
  list.push_back(decode_utf8_lossy(platform::join_path(base, relative)));
}

std::vector<std::string> global_install_targets(const AgentSpec& agent, std::string_view home) {
  std::vector<std::string> targets;
  if (agent.global_mcp_config) push_joined_path_display(targets, home, *agent.global_mcp_config);
  if (agent.global_skill_dir) push_joined_path_display(targets, home, *agent.global_skill_dir);
  // Empty for an agent with neither global path, such as the Other entry.
  return targets;
}

}  // namespace ravlet
