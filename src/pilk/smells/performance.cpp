/*
 * Detects loop-related performance smells per function from its LoopCallFacts: nested loops, sorts
 * inside loops, the same collection iterated more than once in a scope, and external-looking calls
 * run once per iteration. It also flags calls in loops to helpers of the same file that loop or
 * make external-looking calls themselves. Loops over constant collections, as the language's
 * SmellSemantics judges them, are not counted. find_external_calls is shared with other detectors,
 * and every finding here is built by loop_finding with the same advice tail.
 */
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "pilk/smells/detectors.h"
#include "pilk/smells/rule_helpers.h"
#include "profiles/registry.h"

namespace ravlet {
namespace {

constexpr std::string_view kNestedLoop = "nested loop multiplies work per input item";
constexpr std::string_view kSortInLoop = "sort inside a loop repeats O(n log n) work";
constexpr std::string_view kRepeatedIteration = "same collection is iterated multiple times in this scope";
constexpr std::string_view kExternalCall = "external-looking call runs once per loop iteration";
constexpr std::string_view kHelperLoops = "helper called in a loop also iterates";
constexpr std::string_view kHelperExternalCalls = "helper called in a loop performs external-looking calls";

SmellFinding loop_finding(const SmellContext& context, const FunctionFacts& function, SmellKind kind,
                          std::string_view reason, std::uint64_t line, std::uint32_t metric, ActionLevel level) {
  // Appends one fixed piece of advice to each reason, so all loop findings end alike.
  return SmellFinding::make(kind, fmt::format("{}; combine the work or use a bulk operation.", reason), context.path,
                            line, context.symbol(function), level, metric, 1);
}

std::size_t counted_loops(const std::vector<TextLine>& loops, const SmellSemantics& semantics) {
  // A helper that loops only over constant collections counts zero loops and so adds no finding.
  return static_cast<std::size_t>(std::count_if(loops.begin(), loops.end(), [&](const TextLine& loop) {
    return !semantics.is_constant_collection(loop.text);
  }));
}

void detect_loop_performance_smells(const SmellContext& context, const FunctionFacts& function,
                                    std::vector<SmellFinding>& findings) {
  const SmellSemantics& semantics = context.semantics;
  const LoopCallFacts& facts = function.loop_call_facts;

  const TextLine* first_nested = nullptr;
  std::size_t nested = 0;
  // Gives at most one nested_loop finding per function: it sits at the first counted nested loop,
  // and the metric counts them all.
  for (const TextLine& loop : facts.nested_loops) {
    if (semantics.is_constant_collection(loop.text)) continue;
    if (first_nested == nullptr) first_nested = &loop;
    ++nested;
  }
  if (first_nested != nullptr) {
    findings.push_back(loop_finding(context, function, SmellKind::nested_loop, kNestedLoop, first_nested->line,
                                    to_metric(nested), ActionLevel::warning));
  }

  // Likewise, one finding at the first sort inside a loop, with the number of such sorts as its
  // metric.
  if (!facts.sorts_in_loops.empty()) {
    findings.push_back(loop_finding(context, function, SmellKind::sort_in_loop, kSortInLoop,
                                    facts.sorts_in_loops.front().line, to_metric(facts.sorts_in_loops.size()),
                                    ActionLevel::warning));
  }

  std::map<std::pair<std::string_view, std::uint64_t>, std::vector<std::uint64_t>> groups;
  for (const CallSite& iteration : facts.iteration_calls) {
    // Passes are grouped by receiver and branch_line, so iterations in different branches are
    // never counted together. Calls with no receiver are ignored.
    if (!iteration.receiver.empty()) groups[{iteration.receiver, iteration.branch_line}].push_back(iteration.line);
  }
  for (const auto& [key, lines] : groups) {
    if (lines.size() < 2) continue;
    auto [lowest, highest] = std::minmax_element(lines.begin(), lines.end());
    // Changing the collection between two passes makes the second pass see different data.
    bool mutated_between = std::any_of(facts.calls.begin(), facts.calls.end(), [&](const CallSite& call) {
      return call.receiver == key.first && semantics.is_mutating_method(call.method) && call.line > *lowest &&
             call.line < *highest;
    });
    if (mutated_between) continue;
    // The finding sits at the group's first recorded line, in the order the facts list it. The
    // minimum and maximum only bound the mutation check.
    findings.push_back(loop_finding(context, function, SmellKind::repeated_iteration, kRepeatedIteration,
                                    lines.front(), to_metric(lines.size()), ActionLevel::warning));
  }

  // find_external_calls keeps one call per call name, so a name called several times in the loop
  // gives one advisory.
  for (const auto& [name, call] : find_external_calls(context, function, facts.calls_in_loops)) {
    findings.push_back(loop_finding(context, function, SmellKind::n_plus_one_call, kExternalCall, call->line, 1,
                                    ActionLevel::advisory));
  }
}

void detect_loop_helper_smells(const SmellContext& context, const FunctionFacts& function,
                               std::vector<SmellFinding>& findings) {
  const FunctionIndex& index = context.functions_by_name;
  for (const CallSite& call : function.loop_call_facts.calls_in_loops) {
    // Recursive calls are skipped, and with an empty index no call can resolve to a helper.
    if (call.name == function.name || index.empty()) continue;
    auto found = index.find(call.name);
    if (found == index.end()) continue;
    // The index keeps one function per name, namely the last one, since index_functions uses
    // insert_or_assign.
    const FunctionFacts& helper = *found->second;
    if (std::size_t loops = counted_loops(helper.loop_call_facts.loops, context.semantics); loops > 0) {
      // The metric adds the caller's own loop to the helper's loops, so a helper with one loop
      // gives 2.
      findings.push_back(loop_finding(context, function, SmellKind::nested_loop, kHelperLoops, call.line,
                                      to_metric(loops + 1), ActionLevel::warning));
    }
    // All of the helper's calls are checked here, not only the ones inside its loops.
    if (!find_external_calls(context, helper, helper.loop_call_facts.calls).empty()) {
      findings.push_back(loop_finding(context, function, SmellKind::n_plus_one_call, kHelperExternalCalls, call.line,
                                      1, ActionLevel::advisory));
    }
  }
}

}  // namespace

std::map<std::string, const CallSite*, std::less<>> find_external_calls(const SmellContext& context,
                                                                        const FunctionFacts& function,
                                                                        const std::vector<CallSite>& calls) {
  const FunctionIndex& index = context.functions_by_name;
  const SmellSemantics& semantics = context.semantics;
  std::map<std::string, const CallSite*, std::less<>> external;
  for (const CallSite& call : calls) {
    // Calls to functions of this file and plain non-method calls are never external.
    if (index.contains(call.name) || !call.is_method_call) continue;
    std::string_view root = semantics.first_dotted_segment(call.receiver);
    // The I/O check gets the method, the receiver's first dotted segment, what
    // bound_instance_class finds for that segment in this function, and the function's loops.
    if (semantics.is_io_call(call.method, root, bound_instance_class(context.facts, function.name, root),
                             function.loop_call_facts.loops)) {
      // Keeps the first call site per name. The map is ordered by name, so callers see the calls
      // in name order.
      external.try_emplace(call.name, &call);
    }
  }
  return external;
}

void detect_loop_smells(const SmellContext& context, std::vector<SmellFinding>& findings) {
  // For each function in fact order, its performance findings come before its helper findings.
  for (const FunctionFacts& function : context.facts.functions) {
    detect_loop_performance_smells(context, function, findings);
    detect_loop_helper_smells(context, function, findings);
  }
}

}  // namespace ravlet
