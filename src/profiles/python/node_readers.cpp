/*
 * Turns single syntax nodes of Python source into the texts the facts record: parameter names,
 * base classes, decorator names, string contents, names bound by patterns and constructor class
 * names. Every reader takes the node together with the source it views. The optional readers
 * return views into that source, so their results live only as long as it does, while the vector
 * builders copy each text into a std::string. A missing parameters or superclasses field gives an
 * empty vector rather than an error.
 */
#include "profiles/python/node_readers.h"

#include "profiles/python/syntax.h"
#include "util/dotted_name.h"
#include "util/unicode_case.h"
#include "util/utf8_text.h"

namespace ravlet::python {

std::optional<std::string_view> node_name_text(TSNode node, std::string_view source) {
  return node_text(field(node, fields().name), source);
}

namespace {

// Matches on the node's type string, so both the `*args` and the `**kwargs` forms count.
bool is_splat_pattern(TSNode node) {
  std::string_view type = ts_node_type(node);
  return type == "list_splat_pattern" || type == "dictionary_splat_pattern";
}

// The splat pattern of *args or **kwargs, which an annotation wraps: `*args: int` is a typed
// parameter whose first child is the pattern. Null for any other parameter.
TSNode packed_pattern(TSNode parameter) {
  if (is_splat_pattern(parameter)) return parameter;
  if (kind_of(parameter) != NodeKind::typed_parameter) return TSNode{};
  // An annotated splat keeps its pattern as the first named child; a typed parameter whose first
  // child is a plain identifier gives null.
  TSNode first = ts_node_named_child(parameter, 0);
  return !is_null(first) && is_splat_pattern(first) ? first : TSNode{};
}

}  // namespace

std::optional<std::string_view> parameter_name(TSNode parameter, std::string_view source) {
  if (kind_of(parameter) == NodeKind::identifier) return node_text(parameter, source);
  // A parameter with a default or a type holds its identifier as a direct child; `*args: int`
  // holds it one level deeper, inside the splat pattern, hence the second search. Bare `*` or `/`
  // separators find none and give nullopt.
  TSNode identifier = first_child_of_kind(parameter, NodeKind::identifier);
  if (is_null(identifier)) {
    TSNode packed = packed_pattern(parameter);
    if (is_null(packed)) return std::nullopt;
    identifier = first_child_of_kind(packed, NodeKind::identifier);
    if (is_null(identifier)) return std::nullopt;
  }
  return node_text(identifier, source);
}

std::vector<std::string> extract_parameters(TSNode function, std::string_view source) {
  std::vector<std::string> names;
  TSNode parameters = field(function, fields().parameters);
  if (is_null(parameters)) return names;
  // Children without a name are skipped, so the result can be shorter than the parameter list.
  for_each_element(parameters, [&](TSNode child) {
    if (auto name = parameter_name(child, source)) names.emplace_back(*name);
  });
  return names;
}

std::vector<std::string> extract_packed_parameters(TSNode function, std::string_view source) {
  std::vector<std::string> names;
  TSNode parameters = field(function, fields().parameters);
  if (is_null(parameters)) return names;
  for_each_element(parameters, [&](TSNode child) {
    // Only splats, bare or annotated, get through: `def f(a, *args: int, **kw)` gives ["args",
    // "kw"].
    if (is_null(packed_pattern(child))) return;
    if (auto name = parameter_name(child, source)) names.emplace_back(*name);
  });
  return names;
}

bool is_plain_dotted_name(TSNode node) {
  // Walks down the object field until it reaches a name (true) or any other node (false): `a.b.c`
  // reaches `a`, while `f().b` stops at the call.
  while (true) {
    NodeKind kind = kind_of(node);
    if (kind == NodeKind::identifier) return true;
    if (kind != NodeKind::attribute || ts_node_named_child_count(node) > 2) return false;
    node = field(node, fields().object);
  }
}

std::vector<std::string> extract_bases(TSNode class_definition, std::string_view source) {
  std::vector<std::string> bases;
  TSNode superclasses = field(class_definition, fields().superclasses);
  if (is_null(superclasses)) return bases;
  for_each_element(superclasses, [&](TSNode child) {
    NodeKind kind = kind_of(child);
    // Keyword arguments such as `metaclass=M`, subscripts such as `Generic[T]` and calls are
    // dropped; a dotted base is kept whole, as "abc.ABC".
    if (kind != NodeKind::identifier && kind != NodeKind::attribute) return;
    if (auto text = node_text(child, source)) bases.emplace_back(*text);
  });
  return bases;
}

std::vector<std::string> extract_other_bases(TSNode class_definition, std::string_view source) {
  std::vector<std::string> others;
  TSNode superclasses = field(class_definition, fields().superclasses);
  if (is_null(superclasses)) return others;
  for_each_element(superclasses, [&](TSNode child) {
    switch (kind_of(child)) {
      case NodeKind::identifier:
      case NodeKind::attribute:
      case NodeKind::keyword_argument:
      case NodeKind::dictionary_splat:
        return;
      // For `Generic[T]` the entry is "Generic"; for `x[0][1]` the value is itself a subscript, so
      // the entry is empty text.
      case NodeKind::subscript: {
        TSNode value = field(child, fields().value);
        auto text = !is_null(value) && is_plain_dotted_name(value) ? node_text(value, source) : std::nullopt;
        others.emplace_back(text.value_or(std::string_view()));
        return;
      }
      default:
        // Any other expression, such as a call, adds an empty entry, so each such base still
        // counts once.
        others.emplace_back();
        return;
    }
  });
  return others;
}

std::optional<std::string_view> decorator_name_from_text(std::string_view text) {
  while (!text.empty() && text.front() == '@') text.remove_prefix(1);
  text = trim_white_space(text);
  // Cuts at the first `(`, dropping the arguments; `@(lambda f: f)` leaves nothing before its
  // parenthesis and so gives nullopt.
  text = trim_white_space(text.substr(0, text.find('(')));
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string_view> decorator_name(TSNode decorator, std::string_view source) {
  auto text = node_text(decorator, source);
  if (!text) return std::nullopt;
  return decorator_name_from_text(*text);
}

std::vector<std::string> extract_decorators(TSNode decorated_definition, std::string_view source) {
  std::vector<std::string> names;
  for_each_named_child(decorated_definition, [&](TSNode child) {
    // Only decorator children are read; the definition they decorate is skipped.
    if (kind_of(child) != NodeKind::decorator) return;
    if (auto name = decorator_name(child, source)) names.emplace_back(*name);
  });
  return names;
}

std::optional<std::string_view> string_literal_content(TSNode node, std::string_view source) {
  // Only the first string_content child is read, so f"a{x}b" gives "a".
  TSNode content = first_child_of_kind(node, NodeKind::string_content);
  if (!is_null(content)) {
    if (auto text = node_text(content, source)) return text;
  }
  // A string node with no plain stretch, such as "" or f"{x}", gives empty text rather than
  // nullopt; any other node kind gives nullopt.
  if (kind_of(node) == NodeKind::string) return std::string_view();
  return std::nullopt;
}

std::vector<std::string> string_list_contents(TSNode node, std::string_view source) {
  std::vector<std::string> contents;
  for_each_element(node, [&](TSNode child) {
    // Items that are not plain string nodes, such as names or concatenated strings, are skipped.
    if (kind_of(child) != NodeKind::string) return;
    if (auto content = string_literal_content(child, source)) contents.emplace_back(*content);
  });
  return contents;
}

namespace {

void append_pattern_names(TSNode target, std::string_view source, std::vector<std::string>& names) {
  // Recurses into nested tuple and list patterns, so `a, (b, [c, d]) = ...` gives a, b, c, d;
  // starred targets, attributes and subscripts add nothing.
  switch (kind_of(target)) {
    case NodeKind::identifier:
      if (auto text = node_text(target, source)) names.emplace_back(*text);
      break;
    case NodeKind::pattern_list:
    case NodeKind::tuple_pattern:
    case NodeKind::list_pattern:
      for_each_element(target, [&](TSNode child) { append_pattern_names(child, source, names); });
      break;
    default:
      break;
  }
}

}  // namespace

std::vector<std::string> pattern_names(TSNode target, std::string_view source) {
  std::vector<std::string> names;
  append_pattern_names(target, source, names);
  return names;
}

std::vector<std::string> left_pattern_names(TSNode node, std::string_view source) {
  TSNode left = field(node, fields().left);
  if (is_null(left)) return {};
  return pattern_names(left, source);
}

std::vector<TSNode> collect_named_children(TSNode node) {
  std::vector<TSNode> children;
  for_each_named_child(node, [&](TSNode child) { children.push_back(child); });
  return children;
}

std::optional<std::string_view> constructor_class_name(TSNode value, std::string_view source) {
  // Only a call qualifies: `mod.Widget(x)` gives "Widget", while `make_widget()` gives nullopt
  // because its first letter is lower-case.
  if (kind_of(value) != NodeKind::call) return std::nullopt;
  auto callee = node_text(field(value, fields().function), source);
  if (!callee) return std::nullopt;
  std::string_view segment = last_dotted_segment(*callee);
  if (segment.empty()) return std::nullopt;
  // The first character is decoded from UTF-8 so that upper-case letters outside ASCII count; a
  // decoded length of zero is rejected.
  Utf8Character first = decode_utf8_character(segment, 0);
  if (first.length == 0 || !is_uppercase(first.code_point)) return std::nullopt;
  return segment;
}

bool is_docstring_statement(TSNode node, std::string_view source) {
  if (kind_of(node) != NodeKind::expression_statement) return false;
  NodeKind first = kind_of(first_element(node));
  // Concatenated strings such as "a" "b" count too; the final check fails only when the
  // statement's text cannot be read.
  if (first != NodeKind::string && first != NodeKind::concatenated_string) return false;
  return node_text(node, source).has_value();
}

std::uint32_t attribute_chain_depth(TSNode attribute) {
  // Starts at one for the attribute's own dot and adds one for each attribute in the object chain,
  // stopping at the first node that is not an attribute, so `f().b.c` gives 2.
  std::uint32_t depth = 1;
  for (TSNode object = field(attribute, fields().object); kind_of(object) == NodeKind::attribute;
       object = field(object, fields().object)) {
    ++depth;
  }
  return depth;
}

// Copies the view so that the result outlives the source.
std::optional<std::string> node_text_owned(TSNode node, std::string_view source) {
  auto text = node_text(node, source);
  if (!text) return std::nullopt;
  return std::string(*text);
}

}  // namespace ravlet::python
