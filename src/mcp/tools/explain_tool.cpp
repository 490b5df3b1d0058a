#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "findings/explanation.h"
#include "mcp/tools/tools.h"

namespace ravlet::mcp {

RpcOutcome run_explain_tool(const Json& arguments) {
  std::vector<Explanation> explanations;
  std::optional<std::string> term;
  if (arguments.is_object()) {
    auto member = arguments.find("term");
    if (member != arguments.end() && member->is_string()) term = member->get<std::string>();
  }
  if (term) {
    std::optional<Explanation> found = explanation_for_term(*term);
    if (!found) return RpcError{kInvalidParams, fmt::format("unknown term '{}' (omit to list all)", *term)};
    explanations.push_back(std::move(*found));
  } else {
    explanations = all_explanations();
  }
  std::string text;
  try {
    text = explanations_to_json_text(explanations);
  } catch (const std::exception&) {
    text = "[]";
  }
  return tool_result(std::move(text), false);
}

}  // namespace ravlet::mcp
