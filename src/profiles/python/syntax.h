#pragma once
// The Python grammar as the visitor and readers see it: node kinds resolved once to a small
// enumeration, field ids looked up once, and node texts cut from the source.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <tree_sitter/api.h>

namespace ravlet::python {

// Named node kinds the facts care about; every other kind is `other`.
enum class NodeKind : std::uint8_t {
  other,
  module,
  comment,
  identifier,
  string,
  string_content,
  concatenated_string,
  integer,
  float_,
  true_,
  false_,
  none,
  import_statement,
  import_from_statement,
  future_import_statement,
  dotted_name,
  aliased_import,
  wildcard_import,
  expression_statement,
  attribute,
  call,
  keyword_argument,
  function_definition,
  class_definition,
  decorated_definition,
  decorator,
  lambda,
  assignment,
  augmented_assignment,
  type_alias_statement,
  if_statement,
  for_statement,
  while_statement,
  try_statement,
  with_statement,
  return_statement,
  binary_operator,
  boolean_operator,
  comparison_operator,
  as_pattern,
  named_expression,
  list,
  tuple,
  pattern_list,
  list_pattern,
  tuple_pattern,
  typed_parameter,
  typed_default_parameter,
  pass_statement,
  raise_statement,
  elif_clause,
  else_clause,
  except_clause,
  conditional_expression,
  if_clause,
  subscript,
  delete_statement,
  set,
  dictionary,
  parenthesized_expression,
  block,
  expression_list,
  line_continuation,
  argument_list,
  dictionary_splat,
  default_parameter,
  list_comprehension,
  set_comprehension,
  dictionary_comprehension,
  generator_expression,
  for_in_clause,
  global_statement,
  nonlocal_statement,
  pair,
  yield,
  type,
  generic_type,
  type_parameter,
  union_type,
  member_type,
  constrained_type,
};

// Field ids of the grammar, 0 when the grammar lacks the field.
struct FieldIds {
  TSFieldId alias;
  TSFieldId alternative;
  TSFieldId arguments;
  TSFieldId consequence;
  TSFieldId attribute;
  TSFieldId body;
  TSFieldId condition;
  TSFieldId definition;
  TSFieldId function;
  TSFieldId left;
  TSFieldId module_name;
  TSFieldId name;
  TSFieldId object;
  TSFieldId operator_;
  TSFieldId parameters;
  TSFieldId return_type;
  TSFieldId right;
  TSFieldId subscript;
  TSFieldId superclasses;
  TSFieldId type;
  TSFieldId value;
};

const TSLanguage* python_language();
const FieldIds& fields();

// The kind of a node by its grammar name; anonymous nodes are always `other`.
NodeKind kind_of(TSNode node);
// The kind of each grammar symbol, by symbol: for a walk that asks every node's kind.
std::span<const NodeKind> kinds_by_symbol();
// The kind a named node of this grammar name has.
NodeKind kind_from_name(std::string_view name);

inline TSNode field(TSNode node, TSFieldId id) { return ts_node_child_by_field_id(node, id); }
inline bool is_null(TSNode node) { return ts_node_is_null(node); }
inline bool same_node(TSNode a, TSNode b) { return ts_node_eq(a, b); }

// 1-based lines.
inline std::uint32_t start_line(TSNode node) { return ts_node_start_point(node).row + 1; }
inline std::uint32_t end_line(TSNode node) { return ts_node_end_point(node).row + 1; }

// The node's source bytes; nothing when they are not valid UTF-8 or the node is null.
std::optional<std::string_view> node_text(TSNode node, std::string_view source);

// Calls `visit(child)` for each named child in order.
template <typename Visit>
void for_each_named_child(TSNode node, Visit&& visit) {
  std::uint32_t count = ts_node_child_count(node);
  if (count == 0) return;
  // Indexed access restarts from the first child each time; a cursor keeps wide nodes linear.
  if (count <= 8) {
    for (std::uint32_t i = 0; i < count; ++i) {
      TSNode child = ts_node_child(node, i);
      if (ts_node_is_named(child)) visit(child);
    }
    return;
  }
  TSTreeCursor cursor = ts_tree_cursor_new(node);
  if (ts_tree_cursor_goto_first_child(&cursor)) {
    do {
      TSNode child = ts_tree_cursor_current_node(&cursor);
      if (ts_node_is_named(child)) visit(child);
    } while (ts_tree_cursor_goto_next_sibling(&cursor));
  }
  ts_tree_cursor_delete(&cursor);
}

// Comments and backslash line continuations may stand between any two children of a node;
// they are never elements of a tuple, an argument list, a pattern or anything else.
bool is_layout_node(TSNode node);

// Calls `visit(child)` for each named child in order, layout nodes left out.
template <typename Visit>
void for_each_element(TSNode node, Visit&& visit) {
  for_each_named_child(node, [&](TSNode child) {
    if (!is_layout_node(child)) visit(child);
  });
}

// The named children that are not layout nodes: their number, the first and the last (null
// when there is none).
std::uint32_t element_count(TSNode node);
TSNode first_element(TSNode node);
TSNode last_element(TSNode node);

// The first child of `kind`; null when there is none. Anonymous children never have a kind,
// so this is also the first named child of that kind.
TSNode first_child_of_kind(TSNode node, NodeKind kind);

}  // namespace ravlet::python
