#include "profiles/python/visitor.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "profiles/cursor_walk.h"
#include "profiles/python/body_scan.h"
#include "profiles/python/class_facts.h"
#include "profiles/python/function_facts.h"
#include "profiles/python/function_signature.h"
#include "profiles/python/imports.h"
#include "profiles/python/instance_bindings.h"
#include "profiles/python/module_names.h"
#include "profiles/python/name_uses.h"
#include "profiles/python/node_readers.h"
#include "profiles/python/python_profile.h"
#include "profiles/python/syntax.h"
#include "profiles/python/token_stream.h"
#include "profiles/python/typing_names.h"
#include "util/dotted_name.h"
#include "util/noinline.h"
#include "util/utf8_text.h"

namespace ravlet::python {
namespace {

constexpr std::string_view kAnonymousScope = "<anon>";
constexpr std::array<std::string_view, 9> kTypeShapeNames = {"float", "tuple", "bool", "dict", "list",
                                                             "Any",   "str",   "int",  "set"};

// Token class of every grammar symbol, from its name.
class TokenClassTable {
 public:
  TokenClassTable() {
    const TSLanguage* language = python_language();
    std::uint32_t count = ts_language_symbol_count(language);
    classes_.assign(count, kNoTokenClass);
    for (std::uint32_t symbol = 0; symbol < count; ++symbol) {
      if (ts_language_symbol_type(language, static_cast<TSSymbol>(symbol)) != TSSymbolTypeRegular) continue;
      if (const char* name = ts_language_symbol_name(language, static_cast<TSSymbol>(symbol))) {
        classes_[symbol] = classify_node_kind(name);
      }
    }
  }

  std::uint8_t of(TSNode node) const {
    TSSymbol symbol = ts_node_symbol(node);
    return symbol < classes_.size() ? classes_[symbol] : kNoTokenClass;
  }

 private:
  std::vector<std::uint8_t> classes_;
};

const TokenClassTable& token_class_table() {
  static const TokenClassTable table;
  return table;
}

// The builtins that return a namespace: the module's (`globals`), or where they are called (`vars`
// and `locals` without arguments).
bool names_namespace(std::string_view name) { return name == "globals" || name == "vars" || name == "locals"; }

bool is_leaf_kind(NodeKind kind) {
  switch (kind) {
    case NodeKind::identifier:
    case NodeKind::string:
    case NodeKind::concatenated_string:
    case NodeKind::integer:
    case NodeKind::float_:
    case NodeKind::true_:
    case NodeKind::false_:
    case NodeKind::none:
      return true;
    default:
      return false;
  }
}

class PythonVisitor {
 public:
  PythonVisitor(TSNode root, WalkState& state)
      : state_(state),
        facts_(state.facts),
        source_(state.source),
        cursor_(ts_tree_cursor_new(root)),
        bound_names_(state.source),
        receiver_reads_(state.source) {}
  ~PythonVisitor() { ts_tree_cursor_delete(&cursor_); }
  PythonVisitor(const PythonVisitor&) = delete;
  PythonVisitor& operator=(const PythonVisitor&) = delete;

  // Visits `root` and everything below it. The cursor stands on `root` on entry and on return.
  void visit_tree(TSNode root);

 private:
  bool at_module_level() const { return state_.scopes.empty(); }
  bool innermost_is_class() const { return !state_.scopes.empty() && state_.scopes.back().is_class; }
  bool innermost_is_function() const { return !state_.scopes.empty() && !state_.scopes.back().is_class; }
  bool parent_is(NodeKind kind) const { return !ancestors_.empty() && ancestors_.back().kind == kind; }
  // kind_of for the walk's own nodes, never null, which it asks of every node.
  NodeKind kind_of_named(TSNode node) const {
    const TSSymbol symbol = ts_node_symbol(node);
    return symbol < kinds_.size() ? kinds_[symbol] : NodeKind::other;
  }

  // Records the node; true when its children are to be visited next.
  bool visit(TSNode node, NodeKind kind, IdentifierRole role);
  // A node below the root; true when it was opened.
  bool enter_child(TSNode child);
  void open_children(TSNode node, NodeKind kind);
  void close_children();
  IdentifierRole child_role(NodeKind parent_kind, TSNode child, NodeKind child_kind);
  void emit_token(TSNode node, std::uint8_t token_class, IdentifierRole role);
  void record_imports(TSNode node);
  bool under_type_checking_guard(TSNode statement) const;
  StringRole string_role(TSNode string) const;
  bool holds_alias_type(std::size_t top, TSNode value) const;
  bool takes_types(TSNode call) const;
  void note_generic_alias(TSNode assignment);
  bool is_entry_point_group(TSNode value) const;
  RAVLET_NOINLINE void note_group_constant(TSNode identifier);
  void keep_constant_paths();
  bool under_main_guard(TSNode statement) const;

  // Definitions are rare among nodes and carry large records: kept out of the hot visit.
  RAVLET_NOINLINE void record_function(TSNode node);
  RAVLET_NOINLINE void record_class(TSNode node);
  EnclosingDefinition enclosing_definition() const;
  void record_assignment(TSNode node);
  // Rare among nodes: kept out of the hot visit.
  RAVLET_NOINLINE void record_namespace_read(std::string_view name);
  RAVLET_NOINLINE void record_other_binding(TSNode node, NodeKind kind);
  void bind_untyped(TSNode target, std::size_t function);
  bool in_lambda() const {
    return std::any_of(ancestors_.begin(), ancestors_.end(),
                       [](const SyntaxAncestor& ancestor) { return ancestor.kind == NodeKind::lambda; });
  }

  void apply_type_alias_rule(TSNode assignment);
  void apply_type_alias_statement_rule(TSNode statement);
  void add_type_alias(std::string_view name, std::string_view value, std::uint32_t line);
  void apply_typed_assignment_rule(TSNode assignment);
  void bind_instance(std::string_view name, std::string_view type);

  // Names a function binds are only all known when its last node has been seen, so the
  // identifier tokens inside it get their final value when the function ends.
  void enter_function(TSNode node);
  void leave_function();
  // The function whose body the walk is in: a function's parameters, defaults and decorators
  // are read in the body around it.
  std::size_t reading_function() const {
    for (auto it = functions_.rbegin(); it != functions_.rend(); ++it) {
      if (it->in_body) return it->facts_index;
    }
    return ValueReads::kModuleLevel;
  }
  bool collecting_bindings() const {
    return !functions_.empty() && functions_.back().in_body && functions_.back().lambda_depth == 0;
  }
  // Bound names only decide token values.
  bool collecting_bound_names() const { return state_.token_stream && collecting_bindings(); }
  void collect_string_bindings(TSNode node);
  void scan_body(TSNode node, NodeKind kind) {
    FunctionFrame& frame = functions_.back();
    scan_body_node(facts_.functions[frame.facts_index], frame.guards, node, kind, frame.depth, frame.loop_depth,
                   ancestors_, source_);
  }
  void scan_interpolation_bodies(TSNode string);
  bool has_brace(TSNode node) const {
    auto text = node_text(node, source_);
    return text && text->find('{') != std::string_view::npos;
  }

  struct FunctionFrame {
    std::size_t first_pending = 0;  // into pending_names_
    BoundNameSet bound_names;
    std::size_t facts_index = 0;  // into facts_.functions
    std::uint32_t lambda_depth = 0;
    bool in_body = false;
    // Where the visit stands inside the body: statement nesting and enclosing loops.
    std::uint32_t depth = 0;
    std::uint32_t loop_depth = 0;
    GuardTable guards;
  };

  // An identifier token whose value may still become the bound-name value.
  struct PendingName {
    std::size_t token;
    std::uint64_t value;
  };

  WalkState& state_;
  SourceFacts& facts_;
  std::string_view source_;
  TSTreeCursor cursor_;
  std::vector<SyntaxAncestor> ancestors_;
  std::span<const NodeKind> kinds_ = kinds_by_symbol();
  BoundNameCollector bound_names_;
  std::vector<FunctionFrame> functions_;
  std::vector<PendingName> pending_names_;
  FunctionNesting nesting_;
  ValueReads value_reads_;
  ReceiverReads receiver_reads_;
  std::vector<TypedParameter> typed_parameters_;  // of the function last recorded
  // Module-level constants whose value is spelled as a dotted path, and the constants handed to
  // an entry-point lookup as its group, which name no module.
  struct PathConstant {
    std::string_view name;
    std::string_view path;
  };
  std::vector<PathConstant> path_constants_;
  std::vector<std::string_view> group_constants_;
  // Names of the module- and class-level aliases seen so far whose subscripts are types, and the
  // value of the last one, whose strings are types.
  std::unordered_set<std::string_view> generic_aliases_;
  TSNode alias_value_{};
  mutable TSNode types_call_{};  // the call last asked whether it takes types, and its answer
  mutable bool types_call_answer_ = false;
};

bool PythonVisitor::visit(TSNode node, NodeKind kind, IdentifierRole role) {
  if (kind == NodeKind::comment) {
    facts_.comment_spans.push_back(LineSpan{start_line(node), end_line(node)});
    if (auto text = node_text(node, source_)) record_comment_uses(*text, facts_, receiver_reads_);
    return false;
  }
  bool is_string = kind == NodeKind::string || kind == NodeKind::concatenated_string;
  if (collecting_bindings()) {
    FunctionFacts& function = facts_.functions[functions_.back().facts_index];
    if (kind == NodeKind::call || kind == NodeKind::attribute) record_self_reference(node, kind, source_, function);
    if (is_string && state_.token_stream) collect_string_bindings(node);
    if (kind != NodeKind::lambda && kind != NodeKind::function_definition) scan_body(node, kind);
    if (is_string && has_brace(node)) scan_interpolation_bodies(node);
  }
  // Docstrings and other strings standing alone as statements leave no trace at all.
  if (is_string && parent_is(NodeKind::expression_statement)) return false;
  if (kind == NodeKind::import_statement || kind == NodeKind::import_from_statement) {
    record_imports(node);
    return false;
  }

  if (state_.token_stream) {
    std::uint8_t token_class = token_class_table().of(node);
    if (token_class != kNoTokenClass) emit_token(node, token_class, role);
  }

  switch (kind) {
    case NodeKind::string: {
      const StringRole role = string_role(node);
      std::string_view path = record_string_uses(cursor_, source_, role, facts_, receiver_reads_);
      if (!path.empty()) {
        auto name = node_text(ts_node_named_child(ancestors_.back().node, 0), source_);
        if (name) path_constants_.push_back(PathConstant{*name, path});
      }
      break;
    }
    case NodeKind::concatenated_string:
      record_interpolation_uses(cursor_, source_, facts_, receiver_reads_);
      break;
    case NodeKind::identifier: {
      const std::string_view name = record_identifier_use(node, source_, facts_);
      if (parent_is(NodeKind::call) && names_namespace(name)) record_namespace_read(name);
      if (!path_constants_.empty()) note_group_constant(node);
      break;
    }
    case NodeKind::attribute:
      if (record_attribute_use(node, source_, true, reading_function(), facts_, receiver_reads_) == "__dict__") {
        value_reads_.note_namespace_read(field(node, fields().object), reading_function(), source_);
      }
      break;
    case NodeKind::function_definition:
      record_function(node);
      break;
    case NodeKind::class_definition:
      record_class(node);
      break;
    case NodeKind::assignment:
      record_assignment(node);
      break;
    case NodeKind::decorated_definition:
      if (at_module_level()) record_top_level_decorators(node, source_, facts_);
      break;
    case NodeKind::type_alias_statement:
      if (at_module_level()) apply_type_alias_statement_rule(node);
      break;
    case NodeKind::for_statement:
    case NodeKind::for_in_clause:
    case NodeKind::as_pattern:
    case NodeKind::except_clause:
    case NodeKind::named_expression:
      record_other_binding(node, kind);
      break;
    default:
      break;
  }

  return !is_leaf_kind(kind);
}

// The ancestors are the walk's own stack: the body scan looks up through them.
void PythonVisitor::visit_tree(TSNode root) {
  if (!visit(root, kind_of(root), IdentifierRole::plain)) return;
  open_children(root, kind_of(root));
  walk_syntax_descendants(
      cursor_, [this](TSNode child) { return enter_child(child); }, [this] { close_children(); });
  close_children();
  value_reads_.keep_imported(nesting_, facts_);
  receiver_reads_.keep_typed(nesting_, facts_);
  keep_constant_paths();
}

bool PythonVisitor::enter_child(TSNode child) {
  if (!ts_node_is_named(child)) return false;
  NodeKind child_kind = kind_of_named(child);
  const NodeKind parent_kind = ancestors_.back().kind;
  IdentifierRole role = child_role(parent_kind, child, child_kind);
  if (child_kind == NodeKind::identifier || child_kind == NodeKind::attribute) {
    value_reads_.note(child, child_kind, parent_kind, cursor_, reading_function(), source_);
  }
  if (!visit(child, child_kind, role)) return false;
  open_children(child, child_kind);
  return true;
}

void PythonVisitor::open_children(TSNode node, NodeKind kind) {
  bool is_definition = kind == NodeKind::function_definition || kind == NodeKind::class_definition;
  if (is_definition) {
    std::optional<std::string_view> name = node_name_text(node, source_);
    const bool is_class = kind == NodeKind::class_definition;
    // The visit has just recorded the definition.
    const std::size_t recorded = is_class ? facts_.classes.size() : facts_.functions.size();
    state_.scopes.push_back(
        ScopeEntry{name ? *name : kAnonymousScope, is_class, static_cast<std::uint32_t>(recorded - 1)});
  }
  if (kind == NodeKind::function_definition) enter_function(node);
  if (kind == NodeKind::lambda && !functions_.empty()) ++functions_.back().lambda_depth;
  // Nesting is measured where the body scan sees the node, so lambdas and nested definitions,
  // which the scan skips, never count.
  bool nests = collecting_bindings() && is_nesting_statement(kind);
  bool loops = nests && is_loop_statement(kind);
  if (nests) ++functions_.back().depth;
  if (loops) ++functions_.back().loop_depth;
  SyntaxAncestor opened{node, kind};
  opened.nests = nests;
  opened.loops = loops;
  ancestors_.push_back(opened);
}

void PythonVisitor::close_children() {
  SyntaxAncestor closing = ancestors_.back();
  ancestors_.pop_back();
  const NodeKind kind = closing.kind;
  if (closing.nests) --functions_.back().depth;
  if (closing.loops) --functions_.back().loop_depth;
  // Opened with a lambda count only when a function was open, and that function is still open.
  if (kind == NodeKind::lambda && !functions_.empty()) --functions_.back().lambda_depth;
  if (kind == NodeKind::function_definition) leave_function();
  if (kind == NodeKind::function_definition || kind == NodeKind::class_definition) state_.scopes.pop_back();
}

// The cursor stands on `child`.
IdentifierRole PythonVisitor::child_role(NodeKind parent_kind, TSNode child, NodeKind child_kind) {
  bool child_bindings = binds_children(parent_kind);
  TSFieldId field_id = 0;
  bool needs_field = parent_kind == NodeKind::function_definition || (child_bindings && collecting_bound_names()) ||
                     (state_.token_stream && child_kind == NodeKind::identifier &&
                      (parent_kind == NodeKind::attribute || parent_kind == NodeKind::keyword_argument));
  if (needs_field) field_id = ts_tree_cursor_current_field_id(&cursor_);
  if (parent_kind == NodeKind::function_definition) functions_.back().in_body = field_id == fields().body;
  if (child_bindings && collecting_bound_names()) {
    bound_names_.add_child_binding(parent_kind, field_id, child, functions_.back().bound_names);
  }
  IdentifierRole role = IdentifierRole::plain;
  if (child_kind == NodeKind::identifier) {
    if (parent_kind == NodeKind::attribute && field_id == fields().attribute) role = IdentifierRole::attribute_name;
    if (parent_kind == NodeKind::keyword_argument && field_id == fields().name) role = IdentifierRole::keyword_name;
  }
  return role;
}

void PythonVisitor::enter_function(TSNode node) {
  FunctionFrame frame;
  frame.first_pending = pending_names_.size();
  frame.facts_index = facts_.functions.size() - 1;  // record_function has just added it
  nesting_.enter_function(frame.facts_index, reading_function());
  // record_function has just read them.
  for (const TypedParameter& parameter : typed_parameters_) {
    receiver_reads_.give_type(frame.facts_index, parameter.name, parameter.annotation);
  }
  const std::size_t index = frame.facts_index;
  functions_.push_back(std::move(frame));
  TSNode parameters = field(node, fields().parameters);
  if (is_null(parameters)) return;
  if (state_.token_stream) bound_names_.add_parameters(parameters, functions_.back().bound_names);
  if (facts_.functions[index].is_method) {
    TSNode first = first_element(parameters);
    if (kind_of(first) == NodeKind::identifier) {
      if (auto name = node_text(first, source_)) receiver_reads_.untyped_first_parameter(index, *name);
    }
  }
}

void PythonVisitor::leave_function() {
  FunctionFrame& frame = functions_.back();
  BoundNameCollector::finish(frame.bound_names);
  // Names this function binds are settled; the rest wait for the enclosing functions.
  std::size_t kept = frame.first_pending;
  for (std::size_t i = frame.first_pending; i < pending_names_.size(); ++i) {
    const PendingName& pending = pending_names_[i];
    if (std::binary_search(frame.bound_names.begin(), frame.bound_names.end(), pending.value)) {
      state_.scratch.token_hashes[pending.token] = kBoundNameValue;
    } else {
      pending_names_[kept++] = pending;
    }
  }
  pending_names_.resize(kept);
  functions_.pop_back();
  if (functions_.empty()) pending_names_.clear();
}

// The walk does not descend into strings, but an interpolation may bind a name (f"{(n := 1)}").
void PythonVisitor::collect_string_bindings(TSNode node) {
  auto text = node_text(node, source_);
  if (!text || text->find(":=") == std::string_view::npos) return;
  bound_names_.add_descendants(node, functions_.back().bound_names);
}

// The visit stops at strings, but the expressions of their interpolations are body too, and read
// `self` too. The ancestors are kept for the scan's upward looks.
void PythonVisitor::scan_interpolation_bodies(TSNode string) {
  std::size_t base = ancestors_.size();
  ancestors_.push_back(SyntaxAncestor{string, kind_of(string)});
  TSTreeCursor cursor = ts_tree_cursor_new(string);
  walk_syntax_descendants(
      cursor,
      [&](TSNode node) {
        if (!ts_node_is_named(node)) return false;
        NodeKind kind = kind_of(node);
        if (kind == NodeKind::lambda || kind == NodeKind::function_definition) return false;
        record_self_reference(node, kind, source_, facts_.functions[functions_.back().facts_index]);
        scan_body(node, kind);
        ancestors_.push_back(SyntaxAncestor{node, kind});
        return true;
      },
      [&] { ancestors_.pop_back(); });
  ts_tree_cursor_delete(&cursor);
  ancestors_.resize(base);
}

void PythonVisitor::emit_token(TSNode node, std::uint8_t token_class, IdentifierRole role) {
  std::uint64_t value = hash_expression_key(node, static_cast<TokenClass>(token_class), source_, {}, role);
  if (token_class == static_cast<std::uint8_t>(TokenClass::identifier) && role == IdentifierRole::plain &&
      !functions_.empty()) {
    pending_names_.push_back(PendingName{state_.scratch.token_hashes.size(), value});
  }
  WalkScratch& tokens = state_.scratch;
  tokens.token_classes.push_back(token_class);
  tokens.token_positions.push_back(TokenPosition{start_line(node), end_line(node)});
  tokens.token_hashes.push_back(value);
}

// In `head[...]` the element `element` is a type unless `head` is Literal (its elements are
// values) or Annotated (only its first element is the type).
bool holds_type(std::string_view head, TSNode element, TSNode first_element) {
  const std::string_view name = last_dotted_segment(head);
  if (name == "Literal") return false;
  return name != "Annotated" || same_node(element, first_element);
}

// Kinds a type is built of, between a string and the annotation that holds it.
bool is_type_part(NodeKind kind) {
  switch (kind) {
    case NodeKind::type:
    case NodeKind::generic_type:
    case NodeKind::type_parameter:
    case NodeKind::union_type:
    case NodeKind::member_type:
    case NodeKind::constrained_type:
    case NodeKind::subscript:
    case NodeKind::binary_operator:
    case NodeKind::list:
    case NodeKind::tuple:
    case NodeKind::parenthesized_expression:
      return true;
    default:
      return false;
  }
}

// `Name: TypeAlias = ...`
bool is_annotated_alias(TSNode assignment, std::string_view source) {
  auto annotation = node_text(field(assignment, fields().type), source);
  return annotation && last_dotted_segment(trim_white_space(*annotation)) == "TypeAlias";
}

// Calls that take the group of entry points to look up as `group=`.
bool looks_up_entry_points(std::string_view callee) {
  return callee == "entry_points" || callee == "select" || callee == "iter_entry_points";
}

// `TypeVar("T", A, B)` and `NewType("Id", int)`: every argument after the name is a type.
bool takes_types_after_name(std::string_view callee) { return callee == "TypeVar" || callee == "NewType"; }

std::string_view callee_name(TSNode call, std::string_view source) {
  auto function = node_text(field(call, fields().function), source);
  return function ? last_dotted_segment(*function) : std::string_view();
}

// A string is a type where a type checker reads one (an annotation, cast's type, a TypeVar's
// bound or constraints), a logger's or an entry-point group's name where a lookup of those takes
// it, a module-level constant's value, else a value.
StringRole PythonVisitor::string_role(TSNode string) const {
  const std::size_t count = ancestors_.size();
  // A string right below an assignment is its value, a type only where the alias says so: a type
  // is otherwise held by a node of its own.
  if (count >= 1 && ancestors_[count - 1].kind == NodeKind::assignment && at_module_level()) {
    if (same_node(string, alias_value_)) return StringRole::type;
    const bool named = kind_of(ts_node_named_child(ancestors_[count - 1].node, 0)) == NodeKind::identifier;
    return named ? StringRole::constant : StringRole::value;
  }
  if (count >= 2 && ancestors_[count - 1].kind == NodeKind::argument_list &&
      ancestors_[count - 2].kind == NodeKind::call) {
    const std::string_view callee = callee_name(ancestors_[count - 2].node, source_);
    if (callee == "getLogger") return StringRole::other_name;
    if (callee != "cast" && !takes_types_after_name(callee) && callee != "iter_entry_points") return StringRole::value;
    const bool first = same_node(string, first_element(ancestors_[count - 1].node));
    if (callee == "iter_entry_points") return first ? StringRole::other_name : StringRole::value;
    return first == (callee == "cast") ? StringRole::type : StringRole::value;
  }
  if (count >= 3 && ancestors_[count - 1].kind == NodeKind::keyword_argument &&
      ancestors_[count - 3].kind == NodeKind::call) {
    auto keyword = node_text(field(ancestors_[count - 1].node, fields().name), source_);
    if (keyword == "group" && looks_up_entry_points(callee_name(ancestors_[count - 3].node, source_))) {
      return StringRole::other_name;
    }
    const bool bound = keyword == "bound" && callee_name(ancestors_[count - 3].node, source_) == "TypeVar";
    return bound ? StringRole::type : StringRole::value;
  }
  // Most strings stand in no type: their parent already says so. No type nests deeper than the
  // bound, which keeps strings deep in nested lists from each walking the whole stack.
  constexpr std::size_t kDeepestType = 32;
  std::size_t top = count;
  bool in_type = false;
  while (top > 0 && count - top < kDeepestType && is_type_part(ancestors_[top - 1].kind)) {
    in_type = in_type || ancestors_[top - 1].kind == NodeKind::type;
    --top;
  }
  if (!in_type && (top == 0 || !holds_alias_type(top, top == count ? string : ancestors_[top].node))) {
    return StringRole::value;
  }
  TSNode below = string;
  for (std::size_t index = count; index-- > top;) {
    const SyntaxAncestor& ancestor = ancestors_[index];
    if (ancestor.kind == NodeKind::type_parameter && index > top &&
        ancestors_[index - 1].kind == NodeKind::generic_type) {
      auto head = node_text(first_element(ancestors_[index - 1].node), source_);
      if (head && !holds_type(*head, below, first_element(ancestor.node))) return StringRole::value;
    }
    if (ancestor.kind == NodeKind::subscript) {
      auto head = node_text(field(ancestor.node, fields().value), source_);
      if (head && !holds_type(*head, below, field(ancestor.node, fields().subscript))) return StringRole::value;
    }
    below = ancestor.node;
  }
  return StringRole::type;
}

// `value`, the outermost of the type parts that hold a string and the child of ancestors_[top - 1],
// is a type outside any annotation: the value of a module- or class-level alias (a typing generic
// subscripted, or annotated `TypeAlias`), a `TypeVar`'s bound or constraint, or a `NewType`'s type.
bool PythonVisitor::holds_alias_type(std::size_t top, TSNode value) const {
  const SyntaxAncestor& holder = ancestors_[top - 1];
  switch (holder.kind) {
    case NodeKind::assignment:
      return same_node(value, alias_value_);
    case NodeKind::argument_list:
      return top >= 2 && ancestors_[top - 2].kind == NodeKind::call && takes_types(ancestors_[top - 2].node) &&
             !same_node(value, first_element(holder.node));
    case NodeKind::keyword_argument:
      return top >= 3 && ancestors_[top - 3].kind == NodeKind::call &&
             node_text(field(holder.node, fields().name), source_) == "bound" &&
             callee_name(ancestors_[top - 3].node, source_) == "TypeVar";
    default:
      return false;
  }
}

// The strings of one list or tuple handed to a call all ask about the same call.
bool PythonVisitor::takes_types(TSNode call) const {
  if (!same_node(call, types_call_)) {
    types_call_ = call;
    types_call_answer_ = takes_types_after_name(callee_name(call, source_));
  }
  return types_call_answer_;
}

// `Name = Generic[...]` or `Name: TypeAlias = ...` at module or class level: its value is a type,
// and a subscript of Name is a type too (`Pair = Tuple[T, T]`, then `Pair["Hit"]`).
void PythonVisitor::note_generic_alias(TSNode assignment) {
  alias_value_ = TSNode{};
  TSNode left = ts_node_named_child(assignment, 0);
  if (kind_of(left) != NodeKind::identifier) return;
  TSNode right = field(assignment, fields().right);
  if (is_null(right)) return;
  bool alias = false;
  if (kind_of(right) == NodeKind::subscript) {
    auto head = node_text(field(right, fields().value), source_);
    alias = head && (is_generic_type_name(*head) || generic_aliases_.contains(*head));
  }
  // Only `name: type = value` has five children.
  alias = alias || (ts_node_child_count(assignment) == 5 && is_annotated_alias(assignment, source_));
  if (!alias) return;
  alias_value_ = right;
  if (auto name = node_text(left, source_)) generic_aliases_.insert(*name);
}

// `iter_entry_points(group)`, and `group=` of `entry_points`, `select` or `iter_entry_points`: the
// group of entry points looked up, whose name only the packages that declare them give a meaning.
bool PythonVisitor::is_entry_point_group(TSNode value) const {
  const std::size_t count = ancestors_.size();
  if (count >= 2 && ancestors_[count - 1].kind == NodeKind::argument_list &&
      ancestors_[count - 2].kind == NodeKind::call) {
    return callee_name(ancestors_[count - 2].node, source_) == "iter_entry_points" &&
           same_node(value, first_element(ancestors_[count - 1].node));
  }
  if (count >= 3 && ancestors_[count - 1].kind == NodeKind::keyword_argument &&
      ancestors_[count - 3].kind == NodeKind::call) {
    TSNode keyword = ancestors_[count - 1].node;
    if (!same_node(field(keyword, fields().value), value) || node_text(field(keyword, fields().name), source_) != "group") {
      return false;
    }
    return looks_up_entry_points(callee_name(ancestors_[count - 3].node, source_));
  }
  return false;
}

// A constant is looked up as a group where the file hands it over after defining it.
void PythonVisitor::note_group_constant(TSNode identifier) {
  if (!parent_is(NodeKind::argument_list) && !parent_is(NodeKind::keyword_argument)) return;
  auto text = node_text(identifier, source_);
  if (!text || std::none_of(path_constants_.begin(), path_constants_.end(),
                            [&](const PathConstant& constant) { return constant.name == *text; })) {
    return;
  }
  if (is_entry_point_group(identifier)) group_constants_.push_back(*text);
}

void PythonVisitor::keep_constant_paths() {
  for (const PathConstant& constant : path_constants_) {
    const bool group = std::find(group_constants_.begin(), group_constants_.end(), constant.name) != group_constants_.end();
    if (!group) facts_.dotted_strings.add(constant.path);
  }
}

bool PythonVisitor::under_type_checking_guard(TSNode statement) const {
  for (auto it = ancestors_.rbegin(); it != ancestors_.rend(); ++it) {
    // Only the guarded branch is skipped at run time: `elif` and `else:` run.
    if (it->kind != NodeKind::if_statement || !lies_in_consequence(it->node, statement)) continue;
    auto condition = node_text(field(it->node, fields().condition), source_);
    if (condition && is_type_checking_condition(*condition)) return true;
  }
  return false;
}

bool PythonVisitor::under_main_guard(TSNode statement) const {
  for (const SyntaxAncestor& ancestor : ancestors_) {
    if (ancestor.kind != NodeKind::if_statement || !lies_in_consequence(ancestor.node, statement)) continue;
    auto condition = node_text(field(ancestor.node, fields().condition), source_);
    if (condition && is_main_guard_condition(*condition)) return true;
  }
  return false;
}

void PythonVisitor::record_imports(TSNode node) {
  std::optional<std::string_view> scope;
  if (!state_.scopes.empty()) scope = state_.scopes.back().name;
  const bool script_only = !scope && under_main_guard(node);
  for (ImportRecord& record :
       extract_imports(node, source_, state_.file_stem, scope, under_type_checking_guard(node), script_only)) {
    facts_.imports.push_back(std::move(record));
  }
}

void PythonVisitor::record_function(TSNode node) {
  std::optional<std::string_view> name = node_name_text(node, source_);
  if (name && at_module_level()) record_top_level_definition(*name, SymbolKind::function, start_line(node), facts_);
  if (name && innermost_is_class()) facts_.method_defs.push_back(MethodDefinition{std::string(*name), start_line(node)});
  record_function_facts(node, source_, innermost_is_class(), facts_, typed_parameters_);
  FunctionFacts& added = facts_.functions.back();
  added.enclosing = enclosing_definition();
  if (innermost_is_function()) {
    added.is_nested = true;
    added.enclosing_function = state_.scopes.back().name;
  }
  added.is_overload = parent_is(NodeKind::decorated_definition) && is_overload_signature(ancestors_.back().node, source_);
}

void PythonVisitor::record_class(TSNode node) {
  std::optional<std::string_view> name = node_name_text(node, source_);
  if (name && at_module_level()) record_top_level_definition(*name, SymbolKind::class_, start_line(node), facts_);
  append_class_facts(node, source_, facts_.classes);
  facts_.classes.back().enclosing = enclosing_definition();
}

EnclosingDefinition PythonVisitor::enclosing_definition() const {
  if (state_.scopes.empty()) return {};
  const ScopeEntry& scope = state_.scopes.back();
  return {scope.is_class ? EnclosingDefinition::Kind::class_ : EnclosingDefinition::Kind::function, scope.facts_index};
}

void PythonVisitor::record_assignment(TSNode node) {
  if (at_module_level()) {
    record_top_level_assignment(node, source_, facts_);
    apply_type_alias_rule(node);
    apply_typed_assignment_rule(node);
    note_generic_alias(node);
  } else if (innermost_is_function()) {
    apply_typed_assignment_rule(node);
  } else {
    note_generic_alias(node);
  }
}

// Loop targets, `as` targets and `:=` bind names untyped, which hides what the functions around
// or the module give them.
void PythonVisitor::record_other_binding(TSNode node, NodeKind kind) {
  const std::size_t function = reading_function();
  if (function == ValueReads::kModuleLevel) return;
  TSFieldId target_field = fields().alias;
  if (kind == NodeKind::for_statement || kind == NodeKind::for_in_clause) target_field = fields().left;
  if (kind == NodeKind::named_expression) target_field = fields().name;
  bind_untyped(field(node, target_field), function);
}

void PythonVisitor::bind_untyped(TSNode target, std::size_t function) {
  switch (kind_of(target)) {
    case NodeKind::identifier:
      if (auto name = node_text(target, source_)) receiver_reads_.bind(function, *name);
      break;
    case NodeKind::pattern_list:
    case NodeKind::tuple_pattern:
    case NodeKind::list_pattern:
      for_each_element(target, [&](TSNode element) { bind_untyped(element, function); });
      break;
    default:
      // `as_pattern_target`, the alias of `with ... as name`.
      if (!is_null(target)) bind_untyped(first_child_of_kind(target, NodeKind::identifier), function);
      break;
  }
}

// `__import__(name, globals(), locals(), [])`, the plugin loader's idiom: the import reads only
// where the module sits (`__package__`, `__spec__`, `__name__`) from the namespace it is handed.
bool imports_with_namespace(TSNode call, std::string_view source) {
  auto callee = node_text(field(call, fields().function), source);
  return callee == "__import__" || callee == "importlib.__import__";
}

// `globals()` is the module's namespace wherever it is called; `vars()` and `locals()` are only at
// module level, and are a function's or a class body's own elsewhere.
void PythonVisitor::record_namespace_read(std::string_view name) {
  if (name != "globals" && (!at_module_level() || in_lambda())) return;
  const std::size_t count = ancestors_.size();
  TSNode call = ancestors_[count - 1].node;
  TSNode arguments = field(call, fields().arguments);
  // `vars(obj)` reads obj's attributes; a call is never the root, so it has a holder.
  if (is_null(arguments) || element_count(arguments) != 0 || count < 2) return;
  TSNode holder_of_holder = count >= 3 ? ancestors_[count - 3].node : TSNode{};
  // Handed to an import as an argument, or as `globals=` or `locals=`.
  const std::size_t argument_list = ancestors_[count - 2].kind == NodeKind::keyword_argument ? count - 3 : count - 2;
  if (argument_list >= 1 && argument_list < count && ancestors_[argument_list].kind == NodeKind::argument_list &&
      imports_with_namespace(ancestors_[argument_list - 1].node, source_)) {
    return;
  }
  NamespaceRead read = namespace_read(call, ancestors_[count - 2].node, holder_of_holder, source_);
  if (read.kind == NamespaceRead::Kind::whole) facts_.reads_own_namespace = true;
  if (read.kind == NamespaceRead::Kind::one_name) ++text_entry(facts_.name_counts, read.name);
}

void PythonVisitor::apply_type_alias_rule(TSNode assignment) {
  TSNode left = field(assignment, fields().left);
  if (kind_of(left) != NodeKind::identifier) return;
  auto left_text = node_text(left, source_);
  auto right_text = node_text(field(assignment, fields().right), source_);
  if (!left_text || !right_text) return;
  std::string_view value = trim_white_space(*right_text);
  bool is_type_shape = value.find_first_of("[|") != std::string_view::npos;
  for (std::string_view shape : kTypeShapeNames) is_type_shape = is_type_shape || value == shape;
  if (!is_type_shape) return;
  add_type_alias(*left_text, value, start_line(assignment));
}

void PythonVisitor::apply_type_alias_statement_rule(TSNode statement) {
  constexpr std::string_view kKeyword = "type ";
  auto text = node_text(statement, source_);
  if (!text) return;
  std::string_view trimmed = trim_white_space(*text);
  if (!trimmed.starts_with(kKeyword)) return;
  std::string_view rest = trimmed.substr(kKeyword.size());
  std::size_t equals = rest.find('=');
  if (equals == std::string_view::npos) return;
  add_type_alias(trim_white_space(rest.substr(0, equals)), trim_white_space(rest.substr(equals + 1)),
                 start_line(statement));
}

// Only the loose-typing check reads aliases, and only those whose value is loose or primitive; a
// documentation text that happens to hold a bracket would otherwise be kept whole.
void PythonVisitor::add_type_alias(std::string_view name, std::string_view value, std::uint32_t line) {
  const TypingSemantics& typing = kPythonProfile;
  if (!typing.is_loose_annotation(value) && !typing.is_primitive_annotation(value)) return;
  facts_.annotations.type_aliases.push_back(TypeAlias{std::string(name), std::string(value), line});
}

void PythonVisitor::apply_typed_assignment_rule(TSNode assignment) {
  TSNode left = field(assignment, fields().left);
  if (is_null(left)) return;
  std::string_view type;
  if (auto annotation = node_text(field(assignment, fields().type), source_)) type = trim_white_space(*annotation);
  if (type.empty()) {
    auto constructed = constructor_class_name(field(assignment, fields().right), source_);
    if (!constructed) return;
    type = *constructed;
  }
  auto left_text = node_text(left, source_);
  if (!left_text) return;
  switch (kind_of(left)) {
    case NodeKind::identifier:
      facts_.annotations.variable_types.insert_or_assign(std::string(*left_text), std::string(type));
      receiver_reads_.give_type(reading_function(), *left_text, type);
      bind_instance(*left_text, type);
      break;
    case NodeKind::attribute:
      facts_.annotations.attribute_types.insert_or_assign(std::string(*left_text), std::string(type));
      break;
    default:
      break;
  }
}

void PythonVisitor::bind_instance(std::string_view name, std::string_view type) {
  std::optional<std::string_view> class_name = instance_class_name(type);
  if (!class_name) return;
  if (at_module_level()) {
    facts_.file_instance_bindings.insert_or_assign(std::string(name), std::string(*class_name));
  } else if (!functions_.empty()) {
    const std::string& function = facts_.functions[functions_.back().facts_index].name;
    facts_.function_instance_bindings.insert_or_assign(NamePair{function, std::string(name)},
                                                       std::string(*class_name));
  }
}

// About how many functions the text defines: `def` words count, and only a docstring or comment
// that starts a word with "def " overcounts. Function records are large, so growing the list
// one doubling at a time costs more than the walk's other work on definition-heavy files.
std::size_t estimated_function_count(std::string_view source) {
  std::size_t count = 0;
  for (std::size_t at = source.find("def"); at != std::string_view::npos; at = source.find("def", at + 3)) {
    bool starts_word = at == 0 || source[at - 1] == ' ' || source[at - 1] == '\t' || source[at - 1] == '\n';
    bool ends_word = at + 3 < source.size() && (source[at + 3] == ' ' || source[at + 3] == '\t');
    if (starts_word && ends_word) ++count;
  }
  return count;
}

// Kinds below which the grammar puts no statement: outside error recovery, statements sit only in
// the module and in blocks.
bool holds_no_statement(NodeKind kind) {
  switch (kind) {
    case NodeKind::expression_statement:
    case NodeKind::assignment:
    case NodeKind::augmented_assignment:
    case NodeKind::return_statement:
    case NodeKind::raise_statement:
    case NodeKind::delete_statement:
    case NodeKind::pass_statement:
    case NodeKind::type_alias_statement:
    case NodeKind::decorator:
    case NodeKind::call:
    case NodeKind::attribute:
    case NodeKind::subscript:
    case NodeKind::binary_operator:
    case NodeKind::boolean_operator:
    case NodeKind::comparison_operator:
    case NodeKind::conditional_expression:
    case NodeKind::named_expression:
    case NodeKind::lambda:
    case NodeKind::parenthesized_expression:
    case NodeKind::list:
    case NodeKind::tuple:
    case NodeKind::set:
    case NodeKind::dictionary:
    case NodeKind::expression_list:
      return true;
    default:
      return false;
  }
}

// Opens the nodes the full visit opens that may hold an import, so that the imports it finds,
// their scopes and their guards are the same; everything else of the tree is passed over.
class ImportVisitor {
 public:
  ImportVisitor(TSNode root, WalkState& state) : state_(state), cursor_(ts_tree_cursor_new(root)) {}
  ~ImportVisitor() { ts_tree_cursor_delete(&cursor_); }
  ImportVisitor(const ImportVisitor&) = delete;
  ImportVisitor& operator=(const ImportVisitor&) = delete;

  void visit_tree() {
    // The root, a module or an error, is named too.
    walk_syntax_subtree(
        cursor_, [this](TSNode node) { return ts_node_is_named(node) && enter(node); }, [this] { leave(); });
  }

 private:
  struct Opened {
    bool is_scope = false;
    bool is_guard = false;
    bool is_main_guard = false;
  };

  // Records an import, or opens the node when the full visit would visit its children.
  bool enter(TSNode node) {
    NodeKind kind = kind_of(node);
    if (kind == NodeKind::import_statement || kind == NodeKind::import_from_statement) {
      std::optional<std::string_view> scope;
      if (!state_.scopes.empty()) scope = state_.scopes.back().name;
      const bool script_only = !scope && std::any_of(main_guards_.begin(), main_guards_.end(), [&](TSNode guard) {
        return lies_in_consequence(guard, node);
      });
      const bool type_only = std::any_of(type_checking_guards_.begin(), type_checking_guards_.end(),
                                         [&](TSNode guard) { return lies_in_consequence(guard, node); });
      for (ImportRecord& record :
           extract_imports(node, state_.source, state_.file_stem, scope, type_only, script_only)) {
        state_.facts.imports.push_back(std::move(record));
      }
      return false;
    }
    if (kind == NodeKind::comment || is_leaf_kind(kind)) return false;
    if (holds_no_statement(kind) && !ts_node_has_error(node)) return false;
    Opened opened;
    if (kind == NodeKind::function_definition || kind == NodeKind::class_definition) {
      std::optional<std::string_view> name = node_name_text(node, state_.source);
      state_.scopes.push_back(ScopeEntry{name ? *name : kAnonymousScope, kind == NodeKind::class_definition});
      opened.is_scope = true;
    }
    if (kind == NodeKind::if_statement) {
      auto condition = node_text(field(node, fields().condition), state_.source);
      opened.is_guard = condition && is_type_checking_condition(*condition);
      if (opened.is_guard) type_checking_guards_.push_back(node);
      opened.is_main_guard = condition && is_main_guard_condition(*condition);
      if (opened.is_main_guard) main_guards_.push_back(node);
    }
    opened_.push_back(opened);
    return true;
  }

  void leave() {
    const Opened& closing = opened_.back();
    if (closing.is_scope) state_.scopes.pop_back();
    if (closing.is_guard) type_checking_guards_.pop_back();
    if (closing.is_main_guard) main_guards_.pop_back();
    opened_.pop_back();
  }

  WalkState& state_;
  TSTreeCursor cursor_;
  std::vector<Opened> opened_;
  std::vector<TSNode> type_checking_guards_;  // open `if TYPE_CHECKING:` statements
  std::vector<TSNode> main_guards_;           // open `if __name__ == "__main__":` statements
};

}  // namespace

void visit_python_node(TSNode root, WalkState& state) {
  state.facts.functions.reserve(state.facts.functions.size() + estimated_function_count(state.source));
  PythonVisitor visitor(root, state);
  visitor.visit_tree(root);
}

void visit_python_imports(TSNode root, WalkState& state) {
  ImportVisitor visitor(root, state);
  visitor.visit_tree();
}

}  // namespace ravlet::python
