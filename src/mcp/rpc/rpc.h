#pragma once
// The fixed shapes of the server's answers: JSON-RPC error responses, the error pair a method
// returns, tool results, and the one way a response becomes a line on standard output.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "util/error.h"

namespace ravlet::mcp {

using Json = nlohmann::json;

inline constexpr std::int64_t kInvalidRequest = -32600;
inline constexpr std::int64_t kMethodNotFound = -32601;
inline constexpr std::int64_t kInvalidParams = -32602;
inline constexpr std::int64_t kInternalError = -32603;
inline constexpr std::int64_t kParseError = -32700;
inline constexpr std::int64_t kServerError = -32000;

struct RpcError {
  std::int64_t code = 0;
  std::string message;
  friend bool operator==(const RpcError&, const RpcError&) = default;
};

// What a method, prompt or tool handler answers.
using RpcOutcome = std::variant<Json, RpcError>;

Json jsonrpc_error_response(const std::optional<Json>& id, std::int64_t code, std::string_view message);
Json jsonrpc_error_response_string(const std::optional<Json>& id, std::int64_t code, std::string message);

// {"text":text,"type":"text"}: one item of a tool result's content.
Json text_item(std::string text);

// {"content":[{"text":text,"type":"text"}],"isError":is_error}
Json tool_result(std::string text, bool is_error);

// The tool result with `notice`, when there is one, as its first content item: what the answer
// rests on, ahead of the answer.
Json with_leading_notice(Json result, const std::optional<std::string>& notice);

// The message's id: its "id" member when it is an object that has one (null is an id).
std::optional<Json> request_id(const Json& message);

// Compact JSON, non-ASCII unescaped. Fails on text that is not valid UTF-8.
Expected<std::string> to_compact_json(const Json& value);

}  // namespace ravlet::mcp
