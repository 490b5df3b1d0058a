#include <array>
#include <string>

#include "profiles/python/body_scan.h"
#include "profiles/python/node_readers.h"
#include "util/name_lists.h"

namespace ravlet::python {
namespace {

constexpr std::size_t kMaxIterableText = 120;
constexpr std::array<std::string_view, 8> kIteratingFunctions = {"sorted", "list", "any", "all",
                                                                 "sum",    "min",  "max", "set"};
constexpr std::array<std::string_view, 3> kIteratingMethods = {"copy", "count", "index"};

void record_loop(LoopCallFacts& facts, TSNode loop, std::uint32_t loop_depth, std::string_view source) {
  std::string text;
  if (auto iterable = node_text(field(loop, fields().right), source); iterable && iterable->size() <= kMaxIterableText) {
    text = *iterable;
  }
  TextLine record{std::move(text), start_line(loop)};
  if (loop_depth > 0) facts.nested_loops.push_back(record);
  facts.loops.push_back(std::move(record));
}

// max(width, len(row)) compares its arguments; only a lone positional argument is walked.
bool iterates_its_argument(std::string_view function, TSNode arguments) {
  if (function != "min" && function != "max") return true;
  if (kind_of(arguments) != NodeKind::argument_list) return true;
  std::uint32_t positional = 0;
  for_each_element(arguments, [&](TSNode argument) {
    NodeKind kind = kind_of(argument);
    if (kind != NodeKind::keyword_argument && kind != NodeKind::dictionary_splat) ++positional;
  });
  return positional == 1;
}

// Line of the nearest enclosing branch; an if's first elif or else clause is its own branch.
std::uint64_t branch_line(TSNode call, std::span<const SyntaxAncestor> ancestors) {
  TSNode came_from = call;
  for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
    switch (it->kind) {
      case NodeKind::if_statement:
      case NodeKind::elif_clause:
      case NodeKind::conditional_expression: {
        TSNode alternative = field(it->node, fields().alternative);
        if (!is_null(alternative) && same_node(alternative, came_from)) return start_line(alternative);
        return start_line(it->node);
      }
      case NodeKind::function_definition:
        return 0;
      default:
        came_from = it->node;
        break;
    }
  }
  return 0;
}

// A call inside a loop statement runs once per pass unless it lies in a for loop's iterable,
// evaluated once before the first pass, or in the `else` clause, run once after the last.
bool runs_per_pass(TSNode call, std::span<const SyntaxAncestor> ancestors) {
  TSNode came_from = call;
  for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
    if (it->kind == NodeKind::function_definition) return false;
    if (it->loops) {
      TSNode alternative = field(it->node, fields().alternative);
      const bool once = (!is_null(alternative) && same_node(alternative, came_from)) ||
                        (it->kind == NodeKind::for_statement && same_node(field(it->node, fields().right), came_from));
      if (!once) return true;
    }
    came_from = it->node;
  }
  return false;
}

void record_call(LoopCallFacts& facts, TSNode call, std::uint32_t loop_depth,
                 std::span<const SyntaxAncestor> ancestors, std::string_view source) {
  TSNode function = field(call, fields().function);
  CallSite site;
  switch (kind_of(function)) {
    case NodeKind::attribute: {
      TSNode object = field(function, fields().object);
      if (is_null(object) || !is_plain_dotted_name(object)) return;
      auto receiver = node_text(object, source);
      auto method = node_text(field(function, fields().attribute), source);
      if (!receiver || !method) return;
      site.receiver = *receiver;
      site.method = *method;
      site.name.reserve(receiver->size() + 1 + method->size());
      site.name.append(*receiver).append(1, '.').append(*method);
      site.is_method_call = true;
      break;
    }
    case NodeKind::identifier: {
      auto name = node_text(function, source);
      if (!name) return;
      // Only a plain call inside a loop (a helper run once per item) or one that walks a
      // collection is read later.
      if (loop_depth == 0 && !is_one_of(*name, kIteratingFunctions)) return;
      site.name = *name;
      site.method = *name;
      break;
    }
    default:
      return;
  }
  site.line = start_line(call);
  site.branch_line = branch_line(call, ancestors);

  if (!site.is_method_call && is_one_of(site.method, kIteratingFunctions)) {
    TSNode collection{};
    // A lone generator expression is the whole of `arguments`: its parts name no collection.
    TSNode arguments = field(call, fields().arguments);
    if (kind_of(arguments) == NodeKind::argument_list && iterates_its_argument(site.method, arguments)) {
      for_each_element(arguments, [&](TSNode argument) {
        if (is_null(collection) && is_plain_dotted_name(argument)) collection = argument;
      });
    }
    if (auto text = node_text(collection, source)) {
      CallSite iteration = site;
      iteration.receiver = *text;
      facts.iteration_calls.push_back(std::move(iteration));
    }
  } else if (site.is_method_call && is_one_of(site.method, kIteratingMethods)) {
    facts.iteration_calls.push_back(site);
  }

  if (loop_depth > 0) {
    if (site.is_method_call && site.method == "sort") {
      if (runs_per_pass(call, ancestors)) facts.sorts_in_loops.push_back(TextLine{site.receiver, site.line});
    } else {
      facts.calls_in_loops.push_back(site);
    }
  }
  // Of all the calls, only method calls are read (a collection changed between two passes, an
  // external-looking call inside a helper); plain ones are most calls in numeric code.
  if (site.is_method_call) facts.calls.push_back(std::move(site));
}

}  // namespace

void extract_loop_call_facts(LoopCallFacts& facts, TSNode node, NodeKind kind, std::uint32_t loop_depth,
                             std::span<const SyntaxAncestor> ancestors, std::string_view source) {
  if (is_loop_statement(kind)) {
    record_loop(facts, node, loop_depth, source);
  } else if (kind == NodeKind::call) {
    record_call(facts, node, loop_depth, ancestors, source);
  }
}

}  // namespace ravlet::python
