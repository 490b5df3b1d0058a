/*
 * Reports functions that nest too deeply, take too many parameters, return too often, use magic
 * numbers, chain attributes too far, nest collapsible ifs or ternaries, or assign a local often
 * enough to split it. A local helper stamps each finding with the path and the function's symbol,
 * and each function's findings are appended in a fixed order.
 */
#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "pilk/smells/detectors.h"
#include "pilk/smells/rule_helpers.h"

namespace ravlet {
namespace {

// The receiver of a method is not something a caller passes.
std::uint64_t counted_parameters(const FunctionFacts& function) {
  const std::vector<std::string>& parameters = function.parameters;
  // Only a leading `self` or `cls` is dropped; the same name in a later position still counts.
  if (!parameters.empty() && (parameters.front() == "self" || parameters.front() == "cls")) {
    return parameters.size() - 1;
  }
  return parameters.size();
}

}  // namespace

void detect_function_rule_smells(const SmellContext& context, std::vector<SmellFinding>& findings) {
  const Smells& smells = context.settings;
  // One assignment is never a reassignment, so configured minimums of 0 or 1 become 2.
  const std::uint64_t split_minimum = std::max<std::uint64_t>(smells.split_variable_min_assigns, 2);
  for (const FunctionFacts& function : context.facts.functions) {
    auto add = [&](SmellKind kind, std::string message, ActionLevel level, std::uint64_t metric,
                   std::uint64_t threshold, std::uint64_t line) {
      findings.push_back(SmellFinding::make(kind, std::move(message), context.path, line, context.symbol(function),
                                            level, low32(metric), low32(threshold)));
    };
    const std::uint64_t start = function.start_line;
    // Deep nesting and message chains have no on/off flag; only their thresholds govern them.
    if (function.max_nesting > smells.max_nesting) {
      add(SmellKind::deep_nesting, fmt::format("nesting depth {} (threshold {})", function.max_nesting, smells.max_nesting),
          ActionLevel::warning, function.max_nesting, smells.max_nesting, start);
    }
    std::uint64_t parameters = counted_parameters(function);
    if (smells.long_parameter_list && parameters > smells.max_params) {
      add(SmellKind::long_parameter_list, fmt::format("{} parameters (threshold {})", parameters, smells.max_params),
          ActionLevel::warning, parameters, smells.max_params, start);
    }
    if (smells.too_many_returns && function.return_count > smells.max_returns) {
      add(SmellKind::too_many_returns,
          fmt::format("{} return statements (threshold {})", function.return_count, smells.max_returns),
          ActionLevel::warning, function.return_count, smells.max_returns, start);
    }
    // Any literal at all triggers this, so the reported threshold is 0.
    if (smells.magic_numbers && function.magic_number_count > 0) {
      add(SmellKind::magic_numbers, fmt::format("{} magic numeric literal(s)", function.magic_number_count),
          ActionLevel::advisory, function.magic_number_count, 0, start);
    }
    if (function.max_attribute_chain > smells.max_chain_depth) {
      add(SmellKind::message_chain,
          fmt::format("attribute chain depth {} (threshold {}) — Law of Demeter", function.max_attribute_chain,
                      smells.max_chain_depth),
          ActionLevel::warning, function.max_attribute_chain, smells.max_chain_depth, start);
    }
    if (function.collapsible_if_count > 0) {
      add(SmellKind::unnecessary_nested_if,
          fmt::format("{} nested if(s) can be combined with a boolean AND", function.collapsible_if_count),
          ActionLevel::advisory, function.collapsible_if_count, 0, start);
    }
    if (!function.nested_ternary_lines.empty()) {
      std::uint64_t count = function.nested_ternary_lines.size();
      std::string_view noun = count == 1 ? "expression is" : "expressions are";
      add(SmellKind::nested_ternary,
          fmt::format("{} nested ternary {} hard to follow — extract the result into a named helper or flatten it "
                      "with if statements and early returns",
                      count, noun),
          ActionLevel::warning, count, 0, function.nested_ternary_lines.front());
    }
    // Skips only the split-variable step; the findings above are already added.
    if (!smells.split_variable) continue;
    // By name, so that the same tree always gives the same findings, whatever the map's order.
    std::vector<std::pair<std::string_view, std::uint64_t>> reassigned;
    for (const auto& [name, count] : function.assignment_counts) {
      if (count >= split_minimum) reassigned.emplace_back(name, count);
    }
    // Names in the map are unique, so this sorts by name alone.
    std::sort(reassigned.begin(), reassigned.end());
    for (const auto& [name, count] : reassigned) {
      add(SmellKind::split_variable,
          fmt::format("local `{}` assigned {} times — bind it once (extract a helper returning the value)", name, count),
          ActionLevel::advisory, count, split_minimum - 1, start);
    }
  }
}

}  // namespace ravlet
