#pragma once
// Readers that turn one syntax node into the names the facts record, shared by every
// extractor so the same source always yields the same name.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

namespace ravlet::python {

// The text of the "name" field.
std::optional<std::string_view> node_name_text(TSNode node, std::string_view source);

// Parameter names of a function definition, in order.
std::vector<std::string> extract_parameters(TSNode function, std::string_view source);
// The names of the *args and **kwargs parameters of a function definition, annotated or not, in order.
std::vector<std::string> extract_packed_parameters(TSNode function, std::string_view source);
// One named child of a "parameters" node: its own text for a bare name, else its first
// identifier child, else the name inside an annotated splat; the bare separators have none.
std::optional<std::string_view> parameter_name(TSNode parameter, std::string_view source);

// A name or an attribute chain down to a name (`a.b.c`); calls, subscripts and the like are not.
bool is_plain_dotted_name(TSNode node);

// Base classes written as names or dotted names; keywords, subscripts, calls and splats are left out.
std::vector<std::string> extract_bases(TSNode class_definition, std::string_view source);
// The superclass expressions extract_bases leaves out, keywords aside: a subscript's plain or
// dotted name, else empty text.
std::vector<std::string> extract_other_bases(TSNode class_definition, std::string_view source);

// Decorator names of a decorated definition, in order.
std::vector<std::string> extract_decorators(TSNode decorated_definition, std::string_view source);
// "@ app.route('/x')" -> "app.route".
std::optional<std::string_view> decorator_name(TSNode decorator, std::string_view source);
std::optional<std::string_view> decorator_name_from_text(std::string_view text);

// The first stretch of plain text of a string literal; empty for a string without any.
std::optional<std::string_view> string_literal_content(TSNode node, std::string_view source);
// The contents of the string items of a list or tuple; other items are skipped.
std::vector<std::string> string_list_contents(TSNode node, std::string_view source);

// Plain names bound by an assignment target, tuple and list patterns flattened.
std::vector<std::string> pattern_names(TSNode target, std::string_view source);
std::vector<std::string> left_pattern_names(TSNode node, std::string_view source);

std::vector<TSNode> collect_named_children(TSNode node);

// The class a value is built from: for a call whose callee's last dotted segment begins with an
// upper-case letter (of any alphabet), that segment.
std::optional<std::string_view> constructor_class_name(TSNode value, std::string_view source);

// An expression statement holding only a string.
bool is_docstring_statement(TSNode node, std::string_view source);

// Dots in a pure attribute chain: a.b.c -> 2, f().b -> 1.
std::uint32_t attribute_chain_depth(TSNode attribute);

std::optional<std::string> node_text_owned(TSNode node, std::string_view source);

}  // namespace ravlet::python
