/*
 * Tests the JSON-RPC layer and the tool table. It checks error responses and tool results written
 * as compact JSON with keys in sorted order, the escaping to_compact_json applies, and its refusal
 * of text that is not UTF-8. It also checks the tool definitions and their input schemas byte for
 * byte, lookup of a row by name or alias, and dispatch of a tools/call with null params and of a
 * request without an id.
 */
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mcp/server/server_state.h"
#include "mcp/server/tool_table.h"
#include "mcp/server/protocol.h"
#include "mcp/rpc/rpc.h"

namespace ravlet::mcp {
namespace {

// value() throws if the JSON could not be written, which fails the test at that call.
std::string compact(const Json& value) { return to_compact_json(value).value(); }

// Without an id the response carries id null; a numeric or string id is echoed with its type kept.
TEST(RpcShapes, ErrorResponseEchoesAnyIdAndNullWithout) {
  EXPECT_EQ(compact(jsonrpc_error_response(std::nullopt, kParseError, "parse error")),
            R"({"error":{"code":-32700,"message":"parse error"},"id":null,"jsonrpc":"2.0"})");
  EXPECT_EQ(compact(jsonrpc_error_response(Json(7), kServerError, "x")),
            R"({"error":{"code":-32000,"message":"x"},"id":7,"jsonrpc":"2.0"})");
  EXPECT_EQ(compact(jsonrpc_error_response(Json("a"), kServerError, "x")),
            R"({"error":{"code":-32000,"message":"x"},"id":"a","jsonrpc":"2.0"})");
}

TEST(RpcShapes, ToolResultAndEscaping) {
  EXPECT_EQ(compact(tool_result("x", false)), R"({"content":[{"text":"x","type":"text"}],"isError":false})");
  // Only quotes, backslashes and control characters are escaped; "/" and non-ASCII stay as they are.
  EXPECT_EQ(compact(Json("a\"b\\c/d\x01\x1f\n\t\xE2\x80\x94")), "\"a\\\"b\\\\c/d\\u0001\\u001f\\n\\t\xE2\x80\x94\"");
  // A lone 0xff byte is not valid UTF-8, so the writer gives no text at all rather than replacing
  // the byte.
  EXPECT_FALSE(to_compact_json(Json(std::string("\xff"))).has_value());
}

TEST(ToolTable, MembersComeOutInKeyOrder) {
  const std::string text = compact(tools_list_result());
  // Two calls give the same text, so the list is written in a fixed order.
  EXPECT_EQ(text, compact(tools_list_result()));
  // Inside a property, default precedes description and description precedes type, as sorted keys
  // require.
  EXPECT_NE(text.find(R"("diff":{"default":true,"description":"Filter findings)"), std::string::npos);
  EXPECT_NE(text.find(R"({"description":"Analyze a codebase)"), std::string::npos);
  EXPECT_NE(text.find(R"("stop_hook_active":{"description":"Pass ${stop_hook_active} from the hook input"})"),
            std::string::npos);
  // Newlines inside a description appear escaped in the output, not raw.
  EXPECT_NE(text.find("\\n\\nProtocol after invoking"), std::string::npos);
  EXPECT_NE(text.find("\xE2\x80\xA2 'debt'"), std::string::npos);
  // The fourth definition's schema, listed below, has only the optional term, so it carries no
  // required list at all.
  const Json explain = tool_definitions()[3];
  EXPECT_FALSE(explain["inputSchema"].contains("required"));
}

// The schemas an agent reads, byte for byte: the arguments' descriptions must give them unchanged.
TEST(ToolTable, EveryToolListsItsArgumentSchema) {
  // In the same order as tool_definitions(); among these properties only stop_hook_active carries
  // no type.
  const char* const schemas[] = {
      R"j({"properties":{"diff":{"default":true,"description":"Filter findings to uncommitted working-tree changes vs )j"
      R"j(HEAD (needs git). Defaults to true; pass false for a full-repository report. Full-graph analysis either )j"
      R"j(way.","type":"boolean"},"limit":{"description":"Cap each pillar to top-N ranked findings (0 = unlimited)",)j"
      R"j("type":"integer"},"path":{"description":"Absolute path to the REPOSITORY ROOT (not a subdirectory)",)j"
      R"j("type":"string"},"threshold":{"description":"Duplication token threshold","type":"integer"}},)j"
      R"j("required":["path"],"type":"object"})j",
      R"j({"properties":{"path":{"description":"Absolute path to the repository root","type":"string"}},)j"
      R"j("required":["path"],"type":"object"})j",
      R"j({"properties":{"path":{"description":"Repository root","type":"string"},"session_id":{"description":)j"
      R"j("Pass ${session_id} from the hook input","type":"string"},"stop_hook_active":{"description":"Pass )j"
      R"j(${stop_hook_active} from the hook input"},"transcript_path":{"description":"Pass ${transcript_path} )j"
      R"j(from the hook input: the session's lines are read from it","type":"string"}},"required":["path"],)j"
      R"j("type":"object"})j",
      R"j({"properties":{"term":{"description":"Pillar key or smell kind; omit to list all","type":"string"}},)j"
      R"j("type":"object"})j",
      R"j({"properties":{"match":{"description":"Case-insensitive substring of the finding label (as shown in scan )j"
      R"j(output / tolvin_report.stale_findings)","type":"string"},"note":{"description":"Optional one-line user )j"
      R"j(rationale","type":"string"},"path":{"description":"Project root","type":"string"},"pillar":)j"
      R"j({"description":"duplication | dead_code | cycles | boundaries | smells","type":"string"},"verdict":)j"
      R"j({"description":"debt | false_positive | clear","type":"string"}},"required":["path","pillar","match",)j"
      R"j("verdict"],"type":"object"})j",
      R"j({"properties":{"path":{"description":"Project root to report on","type":"string"}},"required":["path"],)j"
      R"j("type":"object"})j",
  };
  const std::vector<Json> definitions = tool_definitions();
  ASSERT_EQ(definitions.size(), std::size(schemas));
  for (std::size_t i = 0; i < definitions.size(); ++i) {
    EXPECT_EQ(compact(definitions[i]["inputSchema"]), schemas[i]) << definitions[i]["name"];
  }
}

TEST(ToolTable, EveryNameAndAliasLeadsToItsOwnRowAndTheListFollowsTheRows) {
  const std::vector<Json> definitions = tool_definitions();
  // Definitions and rows are compared by index, so the listed order is the rows' order.
  ASSERT_EQ(definitions.size(), tool_rows().size());
  for (std::size_t i = 0; i < definitions.size(); ++i) {
    const ToolRow& row = tool_rows()[i];
    EXPECT_EQ(definitions[i]["name"], row.name);
    // find_tool must return the address of the row itself, for its name and for any alias.
    EXPECT_EQ(find_tool(row.name), &row) << row.name;
    // An empty alias means the row has none, so it is not looked up.
    if (!row.alias.empty()) {
      EXPECT_EQ(find_tool(row.alias), &row) << row.alias;
    }
  }
  // A tool without an alias must not answer to the empty name, and names are matched exactly.
  EXPECT_EQ(find_tool(""), nullptr);
  // Matching is case-sensitive, and a trailing space is not trimmed.
  EXPECT_EQ(find_tool("Scan"), nullptr);
  EXPECT_EQ(find_tool("pilk_sniff "), nullptr);
}

TEST(Dispatch, ToolCallWithNullParamsReachesTheToolWithAnEmptyName) {
  ServerState state;
  // Null params give an empty tool name, which is reported as unknown with code -32602 under the
  // request's id.
  const std::optional<Json> response =
      handle_jsonrpc_request(state, Json::parse(R"({"id":1,"method":"tools/call","params":null})"));
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(compact(*response), R"({"error":{"code":-32602,"message":"unknown tool: "},"id":1,"jsonrpc":"2.0"})");
  // A request without an id is a notification and gets no response.
  EXPECT_FALSE(handle_jsonrpc_request(state, Json::parse(R"({"method":"ping"})")).has_value());
}

}  // namespace
}  // namespace ravlet::mcp
