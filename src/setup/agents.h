#pragma once
// The coding agents that `init` can set up, as data: the rest of setup never branches on a name.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setup/init_args.h"
#include "util/error.h"

namespace ravlet {

enum class AgentKind : std::uint8_t { ClaudeCode = 0, Cursor = 1, Cline = 2, Codex = 3, OpenCode = 4, Pi = 5, Other = 6 };

enum class McpConfigFormat : std::uint8_t { McpServersJson = 0, CodexToml = 1, OpenCodeJson = 2 };

struct AgentSpec {
  std::optional<std::string_view> project_mcp_config;
  std::optional<std::string_view> project_skill_dir;
  std::optional<std::string_view> global_mcp_config;
  std::optional<std::string_view> global_skill_dir;
  std::string_view id;
  std::string_view label;
  AgentKind kind;
  std::optional<McpConfigFormat> mcp_format;
  bool supports_gate_hook;
};

// Menu order; the first entry is the menu's default.
extern const std::array<AgentSpec, 7> AGENTS;

// Exact, case-sensitive match on the id.
const AgentSpec* agent_by_id(std::string_view id);

// The user-level files a global install writes, for the confirmation question.
std::vector<std::string> global_install_targets(const AgentSpec& agent, std::string_view home);
void push_joined_path_display(std::vector<std::string>& list, std::string_view base, std::string_view relative);

// `ravlet init`: prepares a repository, or outside Git the user's home (`user_home`, as the
// command's door read it), for one agent.
Status run_init(const Init& args, const std::optional<std::string>& user_home);

}  // namespace ravlet
