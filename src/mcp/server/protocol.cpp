/*
 * Turns one parsed JSON-RPC message into its response. `handle_jsonrpc_request` reads the method
 * and the id, and `run_method` picks the work by method name. Tool calls go to the tool table
 * through `call_tool`, and prompts go to the prompt module. Any failure comes back as an
 * `RpcError` and is wrapped as an error response. A message without an id still runs its method,
 * but its outcome is dropped and nothing is answered. Every lookup into client JSON goes through
 * `member`, so a value of the wrong shape reads as absent.
 */
#include "mcp/server/protocol.h"

#include <array>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "mcp/server/tool_table.h"
#include "mcp/tools/report_prompt.h"
#include "util/program_version.h"

namespace ravlet::mcp {
namespace {

// The versions echoed back to a client that asks for one of them by exact text; any other version
// gets the fallback below.
constexpr std::array<std::string_view, 3> kAcceptedProtocolVersions = {"2024-11-05", "2025-03-26", "2025-06-18"};
constexpr std::string_view kFallbackProtocolVersion = "2024-11-05";

// Checks for an object first, so params, name or arguments of any other JSON type read as missing
// rather than being indexed.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

Json initialize_result(const Json& message) {
  // Missing params, a missing or non-string `protocolVersion`, or an unlisted version all leave
  // the fallback in place.
  std::string_view version = kFallbackProtocolVersion;
  if (const Json* params = member(message, "params")) {
    if (const Json* asked = member(*params, "protocolVersion"); asked != nullptr && asked->is_string()) {
      const std::string& text = asked->get_ref<const std::string&>();
      for (std::string_view accepted : kAcceptedProtocolVersions) {
        if (text == accepted) version = accepted;
      }
    }
  }
  Json capabilities = Json::object();
  capabilities["prompts"] = Json::object();
  capabilities["tools"] = Json::object();
  Json server = Json::object();
  server["name"] = "ravlet";
  server["version"] = kProgramVersion;
  Json result = Json::object();
  result["capabilities"] = std::move(capabilities);
  result["protocolVersion"] = version;
  result["serverInfo"] = std::move(server);
  return result;
}

RpcOutcome call_tool(ServerState& state, const Json& message) {
  const Json* params = member(message, "params");
  // A call with no params is refused. A missing or non-string name is passed on empty and left for
  // the tool table to reject. Missing arguments become an empty object.
  if (params == nullptr) return RpcError{kInvalidParams, "missing params"};
  std::string name;
  Json arguments = Json::object();
  if (const Json* given = member(*params, "name"); given != nullptr && given->is_string()) {
    name = given->get<std::string>();
  }
  if (const Json* given = member(*params, "arguments")) arguments = *given;
  return handle_tools_call(state, name, arguments);
}

RpcOutcome run_method(ServerState& state, const Json& message, const Json& method) {
  // A non-string method is still reported as not found, quoting its compact JSON. If that text
  // cannot be made, the message ends after the colon.
  if (!method.is_string()) {
    Expected<std::string> text = to_compact_json(method);
    return RpcError{kMethodNotFound, "method not found: " + (text ? *text : std::string())};
  }
  const std::string& name = method.get_ref<const std::string&>();
  if (name == "ping") return Json::object();
  if (name == "initialize") return initialize_result(message);
  if (name == "tools/list") return tools_list_result();
  if (name == "tools/call") return call_tool(state, message);
  if (name == "prompts/list") return list_prompts();
  if (name == "prompts/get") return get_prompt(member(message, "params"));
  return RpcError{kMethodNotFound, "method not found: " + name};
}

}  // namespace

std::optional<Json> handle_jsonrpc_request(ServerState& state, const Json& message) {
  const Json* method = member(message, "method");
  std::optional<Json> id = request_id(message);
  // With no method, a message with an id gets an invalid-request error; one without an id is
  // ignored.
  if (method == nullptr) {
    if (!id) return std::nullopt;
    return jsonrpc_error_response(id, kInvalidRequest, "invalid request: missing method");
  }
  RpcOutcome outcome = run_method(state, message, *method);
  // The method has already run here, so a notification's side effects happen even though no
  // response is built.
  if (!id) return std::nullopt;
  if (auto* error = std::get_if<RpcError>(&outcome)) {
    return jsonrpc_error_response_string(id, error->code, std::move(error->message));
  }
  Json response = Json::object();
  response["jsonrpc"] = "2.0";
  response["id"] = std::move(*id);
  response["result"] = std::move(std::get<Json>(outcome));
  return response;
}

}  // namespace ravlet::mcp
