/*
 * Edits Claude Code's settings JSON so that its Stop event calls our gate tool on the ravlet MCP
 * server. install_gate_hook creates .claude, reads settings.json, has add_gate_hook place the hook
 * and writes the file back. A hook counts as ours when its text names the gate tool, which lets a
 * rerun replace ours in place instead of adding another.
 */
#include "setup/gate.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "mcp/rpc/tool_names.h"
#include "util/filesystem_path.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "setup/json_config.h"
#include "setup/local_data.h"
#include "util/json_write.h"

namespace ravlet {
namespace {

nlohmann::json gate_hook() {
  // An mcp_tool hook: the ravlet server's gate tool receives the working directory, session id,
  // transcript path and stop-hook flag through the ${...} placeholders, with a timeout of 60.
  return nlohmann::json{
      {"input",
       {{"path", "${cwd}"},
        {"session_id", "${session_id}"},
        {"stop_hook_active", "${stop_hook_active}"},
        {"transcript_path", "${transcript_path}"}}},
      {"server", "ravlet"},
      {"statusMessage", "ravlet: experimental stop hook scans this session's transcript"},
      {"timeout", 60},
      {"tool", mcp::kGateToolName},
      {"type", "mcp_tool"},
  };
}

// The hooks a group runs, when it lists them as an array.
nlohmann::json* hooks_of(nlohmann::json& group) {
  // Groups that are not objects, or lack an array of hooks, are passed over by every caller.
  if (!group.is_object()) return nullptr;
  auto hooks = group.find("hooks");
  return hooks != group.end() && hooks->is_array() ? &*hooks : nullptr;
}

// A user may keep hooks of their own in the group that holds ours: only ours is replaced.
bool replace_first_gate_hook(nlohmann::json& groups) {
  for (auto& group : groups) {
    nlohmann::json* hooks = hooks_of(group);
    if (hooks == nullptr) continue;
    for (auto& hook : *hooks) {
      if (is_gate_hook_entry(hook)) {
        // Only the first match is replaced; any later copies of ours stay as they are.
        hook = gate_hook();
        return true;
      }
    }
  }
  return false;
}

}  // namespace

bool is_gate_hook_entry(const nlohmann::json& hook) {
  // The hook is written out as text and searched for the tool key paired with our gate tool's
  // name, so a match at any depth counts.
  std::string text;
  JsonWriter writer(text);
  writer.value(hook);
  return text.find(fmt::format(R"("tool":"{}")", mcp::kGateToolName)) != std::string::npos;
}

void remove_gate_hooks(nlohmann::json& groups) {
  if (!groups.is_array()) return;
  nlohmann::json kept = nlohmann::json::array();
  for (auto& group : groups) {
    nlohmann::json* hooks = hooks_of(group);
    // Groups without a hooks array, or with an empty one, are kept unchanged.
    if (hooks != nullptr && !hooks->empty()) {
      nlohmann::json others = nlohmann::json::array();
      for (auto& hook : *hooks) {
        if (!is_gate_hook_entry(hook)) others.push_back(std::move(hook));
      }
      // A group that ran only our hooks has nothing left to run.
      if (others.empty()) continue;
      *hooks = std::move(others);
    }
    kept.push_back(std::move(group));
  }
  groups = std::move(kept);
}

Status add_gate_hook(nlohmann::json& settings) {
  if (!settings.is_object()) return Error("settings must contain a JSON object");
  // Missing levels are created, hooks as an object and Stop as an array; an existing level of the
  // wrong type is an error.
  if (!settings.contains("hooks")) settings["hooks"] = nlohmann::json::object();
  nlohmann::json& hooks = settings["hooks"];
  if (!hooks.is_object()) return Error("`hooks` must be a JSON object");
  if (!hooks.contains("Stop")) hooks["Stop"] = nlohmann::json::array();
  nlohmann::json& stop = hooks["Stop"];
  if (!stop.is_array()) return Error::format("`hooks.{}` must be an array", "Stop");
  // No hook of ours yet: it is appended as a new group holding only it.
  if (!replace_first_gate_hook(stop)) stop.push_back(nlohmann::json{{"hooks", nlohmann::json::array({gate_hook()})}});
  // SubagentStop is only cleaned of ours, never given the hook.
  if (hooks.contains("SubagentStop")) remove_gate_hooks(hooks["SubagentStop"]);
  return {};
}

Expected<std::string> install_gate_hook(const std::string& base, InstallScope scope) {
  const std::string directory = platform::join_path(base, ".claude");
  const std::string path = platform::join_path(directory, "settings.json");
  Status created = context_creating_parent(platform::create_directories(directory), directory);
  if (!created) return std::move(created).error();
  auto existing = read_json_config(path);
  if (!existing) return std::move(existing).error();
  SettingsDocument settings(std::move(*existing).value_or(nlohmann::json::object()));
  if (Status added = add_gate_hook(settings.value()); !added) return std::move(added).error();
  Status written = write_json_config(path, settings.value(), scope);
  if (!written) return std::move(written).error();
  return std::string("installed session-scoped Claude Code gate hook");
}

}  // namespace ravlet
