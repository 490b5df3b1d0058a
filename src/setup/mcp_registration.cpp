/*
 * Finds where an agent keeps its MCP server settings and writes the `ravlet` entry there in the
 * agent's format. The project and global entry points resolve the agent's relative config path
 * against the repository root or the home. `register_mcp_server` then creates the parent
 * directories and dispatches on the format. The two JSON writers read the file, replace only the
 * `ravlet` entry and write the whole file back; the TOML format goes to the codex provider.
 */
#include "setup/mcp_registration.h"

#include <nlohmann/json.hpp>

#include "util/filesystem_path.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "setup/json_config.h"
#include "setup/local_data.h"
#include "setup/providers/codex.h"
#include "util/utf8_text.h"

namespace ravlet {
namespace {

// Empty for a bare file name, and then no directory is created.
std::string parent_of(const std::string& path) {
  return path_to_utf8(path_from_utf8(path).parent_path());
}

Expected<std::string> register_at_level(const std::string& base, std::string_view agent_id,
                                        const std::string& executable, bool global) {
  const AgentSpec* agent = agent_by_id(agent_id);
  if (agent == nullptr) return Error::format("unknown agent '{}'", agent_id);
  // The level also sets the scope: a global path is written as `InstallScope::global`, so links in
  // the home are followed.
  const auto& relative = global ? agent->global_mcp_config : agent->project_mcp_config;
  if (!relative) {
    if (global) return Error::format("no global MCP config path is known for agent '{}'", agent_id);
    return Error::format("no MCP config path is known for agent '{}'", agent_id);
  }
  return register_mcp_server(platform::join_path(base, *relative), *agent, executable,
                             global ? InstallScope::global : InstallScope::project);
}

}  // namespace

Expected<std::string> register_mcp_server_project(const std::string& root, std::string_view agent_id,
                                                  const std::string& executable) {
  return register_at_level(root, agent_id, executable, /*global=*/false);
}

Expected<std::string> register_mcp_server_global(const std::string& home, std::string_view agent_id,
                                                 const std::string& executable) {
  return register_at_level(home, agent_id, executable, /*global=*/true);
}

Expected<std::string> register_mcp_server(const std::string& config_path, const AgentSpec& agent,
                                          const std::string& executable, InstallScope scope) {
  const std::string parent = parent_of(config_path);
  if (!parent.empty()) {
    Status created = context_creating_parent(platform::create_directories(parent), parent);
    if (!created) return std::move(created).error();
  }
  if (!agent.mcp_format) return Error::format("no MCP adapter is known for agent '{}'", agent.id);
  Status registered;
  // Each format reads, edits and writes the file itself; this function only adds the success
  // message.
  switch (*agent.mcp_format) {
    case McpConfigFormat::McpServersJson: registered = register_mcp_server_json(config_path, executable, scope); break;
    case McpConfigFormat::CodexToml: registered = codex_register_mcp_server(config_path, executable, scope); break;
    case McpConfigFormat::OpenCodeJson:
      registered = opencode_register_mcp_server(config_path, executable, scope);
      break;
  }
  if (!registered) return std::move(registered).error();
  return fmt::format("registered Ravlet MCP server as `ravlet` in {}", decode_utf8_lossy(config_path));
}

Status register_mcp_server_json(const std::string& path, const std::string& executable, InstallScope scope) {
  auto existing = read_json_config(path);
  if (!existing) return std::move(existing).error();
  // A missing file starts as an empty object. The document is freed through `release_json` when it
  // leaves scope, after the write.
  SettingsDocument document(std::move(*existing).value_or(nlohmann::json::object()));
  // The `mcpServers` object is created when absent. Its `ravlet` key is then overwritten whole and
  // other servers stay, so `{"mcpServers":{"a":{}}}` gains `ravlet` beside `a`.
  auto servers = json_object_entry(document.value(), "mcpServers", path);
  if (!servers) return std::move(servers).error();
  (**servers)["ravlet"] = nlohmann::json{{"command", executable}, {"args", nlohmann::json::array({"mcp", "serve"})}};
  return write_json_config(path, document.value(), scope);
}

Status opencode_register_mcp_server(const std::string& path, const std::string& executable, InstallScope scope) {
  auto existing = read_json_config(path);
  if (!existing) return std::move(existing).error();
  // Only a new file gets the schema key and an empty `mcp` object; an existing file keeps its keys
  // as they are.
  SettingsDocument document(
      existing->has_value() ? std::move(**existing)
                            : nlohmann::json{{"$schema", kOpenCodeSchemaUrl}, {"mcp", nlohmann::json::object()}});
  auto servers = json_object_entry(document.value(), "mcp", path);
  if (!servers) return std::move(servers).error();
  (**servers)["ravlet"] = nlohmann::json{
      {"type", "local"}, {"command", nlohmann::json::array({executable, "mcp", "serve"})}, {"enabled", true}};
  return write_json_config(path, document.value(), scope);
}

}  // namespace ravlet
