/*
 * Builds the JSON shapes the server sends back: JSON-RPC 2.0 error responses, tool results with
 * text content, and a notice placed ahead of a result's content. It also reads a request's id and
 * writes a value as compact JSON.
 */
#include "mcp/rpc/rpc.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "util/json_write.h"

namespace ravlet::mcp {

Json jsonrpc_error_response(const std::optional<Json>& id, std::int64_t code, std::string_view message) {
  return jsonrpc_error_response_string(id, code, std::string(message));
}

Json jsonrpc_error_response_string(const std::optional<Json>& id, std::int64_t code, std::string message) {
  Json response = Json::object();
  response["jsonrpc"] = "2.0";
  // Without an id the response carries a null id, as JSON-RPC does when a request's id cannot be
  // told.
  response["id"] = id ? *id : Json(nullptr);
  response["error"] = Json{{"code", code}, {"message", std::move(message)}};
  return response;
}

Json text_item(std::string text) {
  Json item = Json::object();
  item["type"] = "text";
  item["text"] = std::move(text);
  return item;
}

Json tool_result(std::string text, bool is_error) {
  Json result = Json::object();
  result["content"] = Json::array({text_item(std::move(text))});
  result["isError"] = is_error;
  return result;
}

Json with_leading_notice(Json result, const std::optional<std::string>& notice) {
  if (notice) {
    Json& content = result["content"];
    // The notice goes first: with notice N and content [A], the content becomes [N, A].
    content.insert(content.begin(), text_item(*notice));
  }
  return result;
}

std::optional<Json> request_id(const Json& message) {
  if (!message.is_object()) return std::nullopt;
  auto member = message.find("id");
  if (member == message.end()) return std::nullopt;
  // A present null id is returned as a JSON null, unlike nullopt, which means there is no id.
  return *member;
}

Expected<std::string> to_compact_json(const Json& value) {
  std::string text;
  JsonWriter writer(text, JsonLayout::compact, BadUtf8::refuse);
  writer.value(value);
  // The writer refuses invalid UTF-8, so the caller gets the error instead of the text.
  if (Status written = writer.status(); !written) return std::move(written).error();
  return text;
}

}  // namespace ravlet::mcp
