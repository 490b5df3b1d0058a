/*
 * Binds the tree-sitter Python grammar to NodeKind and FieldIds. One SymbolTable is built on first
 * use. It gives every grammar symbol id a kind by looking its name up in kKindNames, and it looks
 * up each field id by name. kind_of, fields and kinds_by_symbol all read that table. node_text
 * cuts a node's bytes from the source, and the element helpers skip comments and line
 * continuations.
 */
#include "profiles/python/syntax.h"

#include <cstring>
#include <utility>
#include <vector>

#include "util/utf8_text.h"

// The grammar's C entry point; extern "C" keeps its name unmangled.
extern "C" const TSLanguage* tree_sitter_python();

namespace ravlet::python {
namespace {

// A linear table, so kind_from_name costs a scan per call; SymbolTable pays that cost once per
// symbol. A name the grammar never produces maps no symbol to its kind.
constexpr std::pair<std::string_view, NodeKind> kKindNames[] = {
    {"module", NodeKind::module},
    {"comment", NodeKind::comment},
    {"identifier", NodeKind::identifier},
    {"string", NodeKind::string},
    {"string_content", NodeKind::string_content},
    {"concatenated_string", NodeKind::concatenated_string},
    {"integer", NodeKind::integer},
    {"float", NodeKind::float_},
    {"true", NodeKind::true_},
    {"false", NodeKind::false_},
    {"none", NodeKind::none},
    {"import_statement", NodeKind::import_statement},
    {"import_from_statement", NodeKind::import_from_statement},
    {"future_import_statement", NodeKind::future_import_statement},
    {"dotted_name", NodeKind::dotted_name},
    {"aliased_import", NodeKind::aliased_import},
    {"wildcard_import", NodeKind::wildcard_import},
    {"expression_statement", NodeKind::expression_statement},
    {"attribute", NodeKind::attribute},
    {"call", NodeKind::call},
    {"keyword_argument", NodeKind::keyword_argument},
    {"function_definition", NodeKind::function_definition},
    {"class_definition", NodeKind::class_definition},
    {"decorated_definition", NodeKind::decorated_definition},
    {"decorator", NodeKind::decorator},
    {"lambda", NodeKind::lambda},
    {"assignment", NodeKind::assignment},
    {"augmented_assignment", NodeKind::augmented_assignment},
    {"type_alias_statement", NodeKind::type_alias_statement},
    {"if_statement", NodeKind::if_statement},
    {"for_statement", NodeKind::for_statement},
    {"while_statement", NodeKind::while_statement},
    {"try_statement", NodeKind::try_statement},
    {"with_statement", NodeKind::with_statement},
    {"return_statement", NodeKind::return_statement},
    {"binary_operator", NodeKind::binary_operator},
    {"boolean_operator", NodeKind::boolean_operator},
    {"comparison_operator", NodeKind::comparison_operator},
    {"as_pattern", NodeKind::as_pattern},
    {"named_expression", NodeKind::named_expression},
    {"list", NodeKind::list},
    {"tuple", NodeKind::tuple},
    {"pattern_list", NodeKind::pattern_list},
    {"list_pattern", NodeKind::list_pattern},
    {"tuple_pattern", NodeKind::tuple_pattern},
    {"typed_parameter", NodeKind::typed_parameter},
    {"typed_default_parameter", NodeKind::typed_default_parameter},
    {"pass_statement", NodeKind::pass_statement},
    {"raise_statement", NodeKind::raise_statement},
    {"elif_clause", NodeKind::elif_clause},
    {"else_clause", NodeKind::else_clause},
    {"except_clause", NodeKind::except_clause},
    {"conditional_expression", NodeKind::conditional_expression},
    {"if_clause", NodeKind::if_clause},
    {"subscript", NodeKind::subscript},
    {"delete_statement", NodeKind::delete_statement},
    {"set", NodeKind::set},
    {"dictionary", NodeKind::dictionary},
    {"parenthesized_expression", NodeKind::parenthesized_expression},
    {"block", NodeKind::block},
    {"expression_list", NodeKind::expression_list},
    {"line_continuation", NodeKind::line_continuation},
    {"argument_list", NodeKind::argument_list},
    {"dictionary_splat", NodeKind::dictionary_splat},
    {"default_parameter", NodeKind::default_parameter},
    {"list_comprehension", NodeKind::list_comprehension},
    {"set_comprehension", NodeKind::set_comprehension},
    {"dictionary_comprehension", NodeKind::dictionary_comprehension},
    {"generator_expression", NodeKind::generator_expression},
    {"for_in_clause", NodeKind::for_in_clause},
    {"global_statement", NodeKind::global_statement},
    {"nonlocal_statement", NodeKind::nonlocal_statement},
    {"pair", NodeKind::pair},
    {"yield", NodeKind::yield},
    {"type", NodeKind::type},
    {"generic_type", NodeKind::generic_type},
    {"type_parameter", NodeKind::type_parameter},
    {"union_type", NodeKind::union_type},
    {"member_type", NodeKind::member_type},
    {"constrained_type", NodeKind::constrained_type},
};

// Kinds are compared by name, and several grammar symbols (aliases) can share one name, so
// every symbol id gets its kind from its name once.
struct SymbolTable {
  // Indexed by symbol id and sized to the grammar's symbol count.
  std::vector<NodeKind> kinds;
  // Zero-initialized until the constructor looks the ids up.
  FieldIds field_ids{};

  SymbolTable() {
    const TSLanguage* language = tree_sitter_python();
    std::uint32_t count = ts_language_symbol_count(language);
    kinds.assign(count, NodeKind::other);
    for (std::uint32_t symbol = 0; symbol < count; ++symbol) {
      // Anonymous and auxiliary symbols are skipped, so they keep the kind `other`.
      if (ts_language_symbol_type(language, static_cast<TSSymbol>(symbol)) != TSSymbolTypeRegular) continue;
      const char* name = ts_language_symbol_name(language, static_cast<TSSymbol>(symbol));
      if (name) kinds[symbol] = kind_from_name(name);
    }
    // A field name the grammar lacks gets id 0, and field lookups with id 0 find no child.
    auto id = [&](const char* name) {
      return ts_language_field_id_for_name(language, name, static_cast<std::uint32_t>(std::strlen(name)));
    };
    field_ids = FieldIds{
        .alias = id("alias"),
        .alternative = id("alternative"),
        .arguments = id("arguments"),
        .consequence = id("consequence"),
        .attribute = id("attribute"),
        .body = id("body"),
        .condition = id("condition"),
        .definition = id("definition"),
        .function = id("function"),
        .left = id("left"),
        .module_name = id("module_name"),
        .name = id("name"),
        .object = id("object"),
        .operator_ = id("operator"),
        .parameters = id("parameters"),
        .return_type = id("return_type"),
        .right = id("right"),
        .subscript = id("subscript"),
        .superclasses = id("superclasses"),
        .type = id("type"),
        .value = id("value"),
    };
  }
};

const SymbolTable& symbol_table() {
  // A function-local static is built on the first call, and C++ guarantees that only one thread
  // builds it.
  static const SymbolTable table;
  return table;
}

}  // namespace

const TSLanguage* python_language() { return tree_sitter_python(); }

const FieldIds& fields() { return symbol_table().field_ids; }

NodeKind kind_from_name(std::string_view name) {
  for (const auto& [kind_name, kind] : kKindNames) {
    if (kind_name == name) return kind;
  }
  return NodeKind::other;
}

std::span<const NodeKind> kinds_by_symbol() { return symbol_table().kinds; }

// A null node, or a symbol outside the table, gives `other`.
NodeKind kind_of(TSNode node) {
  if (ts_node_is_null(node)) return NodeKind::other;
  const auto& kinds = symbol_table().kinds;
  TSSymbol symbol = ts_node_symbol(node);
  return symbol < kinds.size() ? kinds[symbol] : NodeKind::other;
}

std::optional<std::string_view> node_text(TSNode node, std::string_view source) {
  if (ts_node_is_null(node)) return std::nullopt;
  std::uint32_t start = ts_node_start_byte(node);
  std::uint32_t end = ts_node_end_byte(node);
  // Offsets that run past the source give nothing instead of an out-of-range slice.
  if (start > end || end > source.size()) return std::nullopt;
  std::string_view text = source.substr(start, end - start);
  for (char c : text) {
    // Pure ASCII text is returned without running the full UTF-8 check.
    if (static_cast<unsigned char>(c) >= 0x80) return is_valid_utf8(text) ? std::optional(text) : std::nullopt;
  }
  return text;
}

bool is_layout_node(TSNode node) {
  NodeKind kind = kind_of(node);
  return kind == NodeKind::comment || kind == NodeKind::line_continuation;
}

std::uint32_t element_count(TSNode node) {
  std::uint32_t count = 0;
  for_each_element(node, [&](TSNode) { ++count; });
  return count;
}

// Stops at the first non-layout named child instead of visiting them all.
TSNode first_element(TSNode node) {
  std::uint32_t count = ts_node_named_child_count(node);
  for (std::uint32_t i = 0; i < count; ++i) {
    TSNode child = ts_node_named_child(node, i);
    if (!is_layout_node(child)) return child;
  }
  return TSNode{};
}

// Visits every element to reach the last one, so the cost is linear in the number of children.
TSNode last_element(TSNode node) {
  TSNode last{};
  for_each_element(node, [&](TSNode child) { last = child; });
  return last;
}

// Scans every child, named or not, in order.
TSNode first_child_of_kind(TSNode node, NodeKind kind) {
  std::uint32_t count = ts_node_child_count(node);
  for (std::uint32_t i = 0; i < count; ++i) {
    TSNode child = ts_node_child(node, i);
    if (kind_of(child) == kind) return child;
  }
  return TSNode{};
}

}  // namespace ravlet::python
