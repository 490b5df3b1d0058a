#include "profiles/python/class_body_reads.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "profiles/python/node_readers.h"
#include "profiles/python/syntax.h"

namespace ravlet::python {
namespace {

// Names are gathered one statement at a time, so that a statement's reads of the names it binds
// again can be told apart: `x = property(x)` and `@x.setter def x` rebind x, they do not use it.
class BodyReads {
 public:
  explicit BodyReads(std::string_view source) : source_(source) {}

  void block(TSNode block) {
    for_each_named_child(block, [&](TSNode statement) { this->statement(statement); });
  }

  TextSet take() { return std::move(reads_); }

 private:
  void statement(TSNode node) {
    switch (kind_of(node)) {
      case NodeKind::import_statement:
      case NodeKind::import_from_statement:
      case NodeKind::future_import_statement:
      case NodeKind::global_statement:
      case NodeKind::nonlocal_statement:
      case NodeKind::delete_statement:
      case NodeKind::comment:
        return;
      case NodeKind::decorated_definition:
        for_each_named_child(node, [&](TSNode child) {
          if (kind_of(child) == NodeKind::decorator) expression(child);
        });
        definition(field(node, fields().definition));
        break;
      case NodeKind::function_definition:
      case NodeKind::class_definition:
        definition(node);
        break;
      case NodeKind::expression_statement:
        expression(node);
        break;
      default:
        if (holds_block(node)) {
          compound(node);
        } else {
          expression(node);
        }
        break;
    }
    settle();
  }

  // if, for, while, try, with, match: headers are read here, blocks are statements. A loop's
  // target binds; it reads nothing.
  void compound(TSNode node) {
    const bool is_loop = kind_of(node) == NodeKind::for_statement;
    TSTreeCursor cursor = ts_tree_cursor_new(node);
    if (ts_tree_cursor_goto_first_child(&cursor)) {
      do {
        TSNode child = ts_tree_cursor_current_node(&cursor);
        if (!ts_node_is_named(child)) continue;
        if (is_loop && ts_tree_cursor_current_field_id(&cursor) == fields().left) continue;
        if (kind_of(child) == NodeKind::block) {
          settle();
          block(child);
        } else if (holds_block(child)) {
          compound(child);
        } else {
          expression(child);
        }
      } while (ts_tree_cursor_goto_next_sibling(&cursor));
    }
    ts_tree_cursor_delete(&cursor);
  }

  // Compound statements and their clauses (elif, else, except, finally, case) hold their
  // statements in a block of their own.
  static bool holds_block(TSNode node) { return !is_null(first_child_of_kind(node, NodeKind::block)); }

  // What runs when a def or class statement runs: defaults and bases, never the body.
  void definition(TSNode node) {
    defined_ = node;
    if (kind_of(node) == NodeKind::class_definition) {
      TSNode bases = field(node, fields().superclasses);
      if (!is_null(bases)) expression(bases);
      return;
    }
    TSNode parameters = field(node, fields().parameters);
    if (is_null(parameters) || !has_default(parameters)) return;
    for_each_named_child(parameters, [&](TSNode parameter) {
      NodeKind kind = kind_of(parameter);
      if (kind == NodeKind::default_parameter || kind == NodeKind::typed_default_parameter) {
        expression(field(parameter, fields().value));
      }
    });
  }

  // Most methods take no default: their parameters are passed over without a visit.
  bool has_default(TSNode parameters) const {
    std::uint32_t start = ts_node_start_byte(parameters);
    std::uint32_t end = ts_node_end_byte(parameters);
    if (start >= end || end > source_.size()) return false;
    return source_.substr(start, end - start).find('=') != std::string_view::npos;
  }

  void expression(TSNode node) {
    if (is_null(node)) return;
    switch (kind_of(node)) {
      case NodeKind::identifier:
        if (auto text = node_text(node, source_)) pending_.push_back(*text);
        return;
      case NodeKind::attribute:
        expression(field(node, fields().object));
        return;
      case NodeKind::keyword_argument:
        expression(field(node, fields().value));
        return;
      case NodeKind::assignment:
      case NodeKind::augmented_assignment: {
        TSNode left = field(node, fields().left);
        for (std::string& name : pattern_names(left, source_)) bound_.push_back(std::move(name));
        expression(left);
        expression(field(node, fields().right));
        return;
      }
      case NodeKind::list_comprehension:
      case NodeKind::set_comprehension:
      case NodeKind::dictionary_comprehension:
      case NodeKind::generator_expression:
        outermost_iterable(node);
        return;
      case NodeKind::lambda:
      case NodeKind::string:
      case NodeKind::concatenated_string:
      case NodeKind::comment:
        return;
      default:
        for_each_named_child(node, [&](TSNode child) { expression(child); });
        return;
    }
  }

  // Only the first iterable of a comprehension is evaluated in the enclosing scope.
  void outermost_iterable(TSNode comprehension) {
    TSNode clause = first_child_of_kind(comprehension, NodeKind::for_in_clause);
    if (is_null(clause)) return;
    TSTreeCursor cursor = ts_tree_cursor_new(clause);
    if (ts_tree_cursor_goto_first_child(&cursor)) {
      do {
        if (ts_tree_cursor_current_field_id(&cursor) != fields().right) continue;
        expression(ts_tree_cursor_current_node(&cursor));
      } while (ts_tree_cursor_goto_next_sibling(&cursor));
    }
    ts_tree_cursor_delete(&cursor);
  }

  void settle() {
    // A definition's name only matters against what its own statement read.
    if (!pending_.empty() && !is_null(defined_)) {
      if (auto name = node_name_text(defined_, source_)) bound_.emplace_back(*name);
    }
    defined_ = TSNode{};
    for (std::string_view name : pending_) {
      if (std::find(bound_.begin(), bound_.end(), name) == bound_.end()) insert_text(reads_, name);
    }
    pending_.clear();
    bound_.clear();
  }

  std::string_view source_;
  std::vector<std::string_view> pending_;  // read by the statement at hand
  std::vector<std::string> bound_;         // bound by it
  TSNode defined_{};                       // the def or class it runs, if any
  TextSet reads_;
};

}  // namespace

TextSet extract_class_body_reads(TSNode class_definition, std::string_view source) {
  TSNode body = field(class_definition, fields().body);
  if (is_null(body)) return {};
  BodyReads reads(source);
  reads.block(body);
  return reads.take();
}

}  // namespace ravlet::python
