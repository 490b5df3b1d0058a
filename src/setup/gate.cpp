#include "setup/gate.h"

#include <nlohmann/json.hpp>

#include "util/filesystem_path.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "setup/json_config.h"
#include "setup/local_data.h"
#include "util/json_write.h"

namespace ravlet {
namespace {

constexpr std::string_view kGateMarker = R"("tool":"pilk_gate")";

nlohmann::json gate_hook_group() {
  return nlohmann::json{
      {"hooks", nlohmann::json::array({nlohmann::json{
                    {"input",
                     {{"path", "${cwd}"},
                      {"session_id", "${session_id}"},
                      {"stop_hook_active", "${stop_hook_active}"},
                      {"transcript_path", "${transcript_path}"}}},
                    {"server", "ravlet"},
                    {"statusMessage", "ravlet: experimental stop hook scans this session's transcript"},
                    {"timeout", 60},
                    {"tool", "pilk_gate"},
                    {"type", "mcp_tool"},
                }})},
  };
}

}  // namespace

bool is_gate_hook_entry(const nlohmann::json& group) {
  std::string text;
  JsonWriter writer(text);
  writer.value(group);
  return text.find(kGateMarker) != std::string::npos;
}

void remove_gate_hooks(nlohmann::json& groups) {
  if (!groups.is_array()) return;
  nlohmann::json kept = nlohmann::json::array();
  for (auto& group : groups) {
    if (!is_gate_hook_entry(group)) kept.push_back(std::move(group));
  }
  groups = std::move(kept);
}

Status add_gate_hook(nlohmann::json& settings) {
  if (!settings.is_object()) return Error("settings must contain a JSON object");
  if (!settings.contains("hooks")) settings["hooks"] = nlohmann::json::object();
  nlohmann::json& hooks = settings["hooks"];
  if (!hooks.is_object()) return Error("`hooks` must be a JSON object");
  if (!hooks.contains("Stop")) hooks["Stop"] = nlohmann::json::array();
  nlohmann::json& stop = hooks["Stop"];
  if (!stop.is_array()) return Error::format("`hooks.{}` must be an array", "Stop");
  bool replaced = false;
  for (auto& group : stop) {
    if (is_gate_hook_entry(group)) {
      group = gate_hook_group();
      replaced = true;
      break;
    }
  }
  if (!replaced) stop.push_back(gate_hook_group());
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
  nlohmann::json settings = existing->value_or(nlohmann::json::object());
  if (Status added = add_gate_hook(settings); !added) return std::move(added).error();
  Status written = write_json_config(path, settings, scope);
  if (!written) return std::move(written).error();
  return std::string("installed session-scoped Claude Code gate hook");
}

}  // namespace ravlet
