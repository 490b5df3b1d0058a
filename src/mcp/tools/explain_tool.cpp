/*
 * Answers the explain tool. A given term yields its single explanation, or an invalid-params error
 * quoting the unknown term. Without a term, every explanation is returned. The list is serialized
 * as JSON text in the tool result.
 */
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "findings/explanation.h"
#include "mcp/tools/tools.h"

namespace ravlet::mcp {

const ToolArguments<ExplainArgs> kExplainArguments{
    argument<&ExplainArgs::term>("term", "Pillar key or smell kind; omit to list all")};

RpcOutcome run_explain_tool(const ExplainArgs& args) {
  std::vector<Explanation> explanations;
  const std::optional<std::string>& term = args.term;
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
