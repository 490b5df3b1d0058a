/*
 * Gathers per-function measures of Python code one syntax node at a time. scan_body_node is called
 * for each node of a function body with its depth, loop depth and ancestors. It adds nesting,
 * cognitive complexity, branches, collapsible ifs, magic numbers, attribute use, returned calls,
 * nested ternaries and guard patterns to the function's facts. A GuardTable carries state between
 * those calls within one function: a stack of open if conditions and the latest line each keyed
 * condition was tested on.
 */
#include "profiles/python/body_scan.h"

#include <algorithm>
#include <array>

#include "profiles/cursor_walk.h"
#include "profiles/python/node_readers.h"
#include "util/siphash.h"

namespace ravlet::python {
namespace {

constexpr std::uint64_t kGuardWindowLines = 5;
// Valid UTF-8 never contains this byte, so one node's text cannot run into the next one's and make
// two different conditions hash alike.
constexpr std::uint8_t kHashSeparator = 0xFF;
// These match on the literal's exact text, so "00" or "1.00" still counts as a magic number.
constexpr std::array<std::string_view, 5> kExemptNumbers = {"0", "1", "2", "0.0", "1.0"};

void add_to(TextMap<std::uint64_t>& counts, std::string_view key) {
  auto it = counts.find(key);
  if (it == counts.end()) it = counts.emplace(std::string(key), 0).first;
  ++it->second;
}

bool has_alternative(TSNode if_statement) { return !is_null(field(if_statement, fields().alternative)); }

// An if without elif or else whose block holds nothing but another such if.
bool is_collapsible_if(TSNode if_statement) {
  // The outer if may have no elif or else, and its block must hold exactly one statement, an if
  // without an alternative. Example: `if a:` holding only `if b: f()` is collapsible; it is not
  // when `if b:` has an else.
  if (has_alternative(if_statement)) return false;
  TSNode taken = field(if_statement, fields().consequence);
  if (kind_of(taken) == NodeKind::block) {
    TSNode only{};
    std::uint32_t statements = 0;
    for_each_element(taken, [&](TSNode child) {
      ++statements;
      only = child;
    });
    if (statements != 1) return false;
    taken = only;
  }
  return kind_of(taken) == NodeKind::if_statement && !has_alternative(taken);
}

bool inside_conditional_expression(std::span<const SyntaxAncestor> ancestors) {
  // The search walks outward from the innermost ancestor and stops at a lambda or function, so a
  // ternary inside a lambda inside a ternary does not count as nested.
  for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
    if (it->kind == NodeKind::lambda || it->kind == NodeKind::function_definition) return false;
    if (it->kind == NodeKind::conditional_expression) return true;
  }
  return false;
}

std::uint64_t cognitive_weight(NodeKind kind, std::uint32_t depth) {
  // Structures weigh one more than their depth, so an if at depth 2 adds 3; elif clauses and
  // boolean operators add a flat 1.
  switch (kind) {
    case NodeKind::if_statement:
    case NodeKind::for_statement:
    case NodeKind::while_statement:
    case NodeKind::except_clause:
    case NodeKind::conditional_expression:
      return depth + 1;
    case NodeKind::elif_clause:
    case NodeKind::boolean_operator:
      return 1;
    default:
      return 0;
  }
}

bool is_decision_point(NodeKind kind) {
  switch (kind) {
    case NodeKind::if_statement:
    case NodeKind::elif_clause:
    case NodeKind::for_statement:
    case NodeKind::while_statement:
    case NodeKind::except_clause:
    case NodeKind::boolean_operator:
    case NodeKind::conditional_expression:
    // A comprehension's `if` filter counts as a branch here, though cognitive_weight gives it
    // nothing.
    case NodeKind::if_clause:
      return true;
    default:
      return false;
  }
}

void record_attribute(FunctionFacts& facts, TSNode attribute, std::string_view source) {
  // Every attribute updates the longest chain, but only one whose object is a plain name is
  // counted under that name, as `self` is in `self.x`.
  facts.max_attribute_chain = std::max<std::uint64_t>(facts.max_attribute_chain, attribute_chain_depth(attribute));
  TSNode object = field(attribute, fields().object);
  if (kind_of(object) != NodeKind::identifier) return;
  if (auto receiver = node_text(object, source)) add_to(facts.receiver_attribute_counts, *receiver);
}

void record_return(FunctionFacts& facts, TSNode statement, std::string_view source) {
  ++facts.return_count;
  TSNode value = first_element(statement);
  // Only `return f(...)` with a plain function name records that name; a method call, a bare
  // return or any other value only counts the return.
  if (kind_of(value) != NodeKind::call) return;
  TSNode function = field(value, fields().function);
  if (kind_of(function) != NodeKind::identifier) return;
  if (auto name = node_text(function, source); name && facts.returned_calls.find(*name) == facts.returned_calls.end()) {
    facts.returned_calls.emplace(*name);
  }
}

std::uint64_t condition_key(std::uint64_t enclosing_hash, std::uint64_t hash) {
  SipHasher13 hasher;
  hasher.write_u64_le(enclosing_hash);
  hasher.write_u64_le(hash);
  return hasher.finish();
}

// The hash of the condition of `enclosing_if`, an if statement around the one being checked (0
// without one). Ifs come in document order, so the enclosing one, when this function has seen it,
// is the latest entry that still encloses anything; entries after it have closed.
std::uint64_t enclosing_condition_hash(GuardTable& guards, TSNode enclosing_if, std::string_view source) {
  std::vector<std::pair<const void*, std::uint64_t>>& seen = guards.condition_hashes;
  // With no enclosing if, nothing on the stack can still be open, so the stack is emptied.
  if (is_null(enclosing_if)) {
    seen.clear();
    return 0;
  }
  for (std::size_t index = seen.size(); index > 0; --index) {
    if (seen[index - 1].first != enclosing_if.id) continue;
    // Drops the entries after the enclosing if, whose ifs have closed, and leaves the enclosing if
    // on top.
    seen.resize(index);
    return seen.back().second;
  }
  // Seen by no scan of this function, so neither is any entry still open.
  seen.clear();
  TSNode condition = field(enclosing_if, fields().condition);
  return is_null(condition) ? 0 : condition_hash(condition, source);
}

void check_repeated_guard(FunctionFacts& facts, GuardTable& guards, TSNode if_statement, TSNode condition,
                          TSNode enclosing_if, std::string_view source) {
  // This is resolved before this if is pushed, so the stack is trimmed first and a nested if later
  // finds this one on top.
  std::uint64_t enclosing_hash = enclosing_condition_hash(guards, enclosing_if, source);
  std::uint64_t own_hash = condition_hash(condition, source);
  guards.condition_hashes.emplace_back(if_statement.id, own_hash);
  std::uint64_t line = start_line(if_statement);
  std::uint64_t key = condition_key(enclosing_hash, own_hash);
  // Only the latest line per key is kept, so each repeat is measured against the nearest earlier
  // test. A test on the same line or an earlier one gives a distance of 0 and counts.
  auto [entry, inserted] = guards.latest_lines.try_emplace(key, line);
  if (inserted) return;
  std::uint64_t previous = entry->second;
  entry->second = line;
  if ((line > previous ? line - previous : 0) <= kGuardWindowLines) ++facts.repeated_guard_count;
}

bool is_empty_value(TSNode node) {
  // An empty value here is None or a list or dictionary literal with no first element.
  switch (kind_of(node)) {
    case NodeKind::none:
      return true;
    case NodeKind::list:
    case NodeKind::dictionary:
      return is_null(first_element(node));
    default:
      return false;
  }
}

bool has_or_token(TSNode boolean_operator) {
  std::uint32_t count = ts_node_child_count(boolean_operator);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (std::string_view(ts_node_type(ts_node_child(boolean_operator, i))) == "or") return true;
  }
  return false;
}

}  // namespace

bool is_nesting_statement(NodeKind kind) {
  switch (kind) {
    case NodeKind::if_statement:
    case NodeKind::for_statement:
    case NodeKind::try_statement:
    case NodeKind::with_statement:
    case NodeKind::while_statement:
      return true;
    default:
      return false;
  }
}

bool is_loop_statement(NodeKind kind) { return kind == NodeKind::for_statement || kind == NodeKind::while_statement; }

std::uint64_t condition_hash(TSNode node, std::string_view source) {
  SipHasher13 hasher;
  TSTreeCursor cursor = ts_tree_cursor_new(node);
  walk_syntax_subtree(cursor, [&](TSNode current) {
    // Comments and line continuations between tokens leave the condition what it was.
    if (is_layout_node(current)) return false;
    // Each node's type goes in, and each leaf's text too, each followed by the separator. Spacing
    // between tokens leaves the hash unchanged, but any change of token changes it.
    hasher.write(ts_node_type(current));
    hasher.write_byte(kHashSeparator);
    if (ts_node_child_count(current) == 0) {
      if (auto text = node_text(current, source)) hasher.write(*text);
      hasher.write_byte(kHashSeparator);
    }
    return true;
  });
  ts_tree_cursor_delete(&cursor);
  return hasher.finish();
}

void walk_repeated_guards(FunctionFacts& facts, GuardTable& guards, TSNode node, NodeKind kind,
                          std::span<const SyntaxAncestor> ancestors, std::string_view source) {
  switch (kind) {
    case NodeKind::if_statement: {
      TSNode condition = field(node, fields().condition);
      // An if whose condition node is absent is left out of the guard check.
      if (is_null(condition)) return;
      TSNode enclosing_if{};
      for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
        if (it->kind != NodeKind::if_statement) continue;
        enclosing_if = it->node;
        break;
      }
      check_repeated_guard(facts, guards, node, condition, enclosing_if, source);
      break;
    }
    case NodeKind::boolean_operator:
      // `x or []` and `x or None` count as empty fallbacks, since only the operator's last element
      // is tested.
      if (has_or_token(node) && is_empty_value(last_element(node))) ++facts.empty_fallback_count;
      break;
    case NodeKind::except_clause:
      // An except clause whose only element is its block names no exception type, as with a bare
      // `except:`.
      if (element_count(node) == 1 && kind_of(first_element(node)) == NodeKind::block) {
        ++facts.bare_except_count;
      }
      break;
    default:
      break;
  }
}

void scan_body_node(FunctionFacts& facts, GuardTable& guards, TSNode node, NodeKind kind, std::uint32_t depth,
                    std::uint32_t loop_depth, std::span<const SyntaxAncestor> ancestors, std::string_view source) {
  extract_obsession_facts(facts, node, kind, source);
  extract_loop_call_facts(facts.loop_call_facts, node, kind, loop_depth, ancestors, source);
  walk_repeated_guards(facts, guards, node, kind, ancestors, source);
  // A nesting statement at depth d makes the function at least d + 1 levels deep.
  if (is_nesting_statement(kind)) facts.max_nesting = std::max<std::uint64_t>(facts.max_nesting, depth + 1);
  facts.cognitive_complexity += cognitive_weight(kind, depth);
  if (is_decision_point(kind)) ++facts.branch_count;
  if (kind == NodeKind::if_statement && is_collapsible_if(node)) ++facts.collapsible_if_count;

  switch (kind) {
    case NodeKind::integer:
    case NodeKind::float_: {
      auto text = node_text(node, source);
      if (text && std::find(kExemptNumbers.begin(), kExemptNumbers.end(), *text) == kExemptNumbers.end()) {
        ++facts.magic_number_count;
      }
      break;
    }
    case NodeKind::attribute:
      record_attribute(facts, node, source);
      break;
    case NodeKind::assignment:
      for (const std::string& name : left_pattern_names(node, source)) add_to(facts.assignment_counts, name);
      break;
    case NodeKind::return_statement:
      record_return(facts, node, source);
      break;
    case NodeKind::conditional_expression:
      if (inside_conditional_expression(ancestors)) facts.nested_ternary_lines.push_back(start_line(node));
      break;
    default:
      break;
  }
}

}  // namespace ravlet::python
