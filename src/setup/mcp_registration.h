#pragma once
// Writes the `ravlet` MCP server entry into an agent's own configuration file.

#include <string>
#include <string_view>

#include "setup/agents.h"
#include "setup/install_scope.h"
#include "util/error.h"

namespace ravlet {

// Given to a new OpenCode configuration file only.
inline constexpr std::string_view kOpenCodeSchemaUrl = "https://opencode.ai/config.json";

Expected<std::string> register_mcp_server_project(const std::string& root, std::string_view agent_id,
                                                  const std::string& executable);
Expected<std::string> register_mcp_server_global(const std::string& home, std::string_view agent_id,
                                                 const std::string& executable);
Expected<std::string> register_mcp_server(const std::string& config_path, const AgentSpec& agent,
                                          const std::string& executable, InstallScope scope);

Status register_mcp_server_json(const std::string& path, const std::string& executable, InstallScope scope);
Status opencode_register_mcp_server(const std::string& path, const std::string& executable, InstallScope scope);

}  // namespace ravlet
