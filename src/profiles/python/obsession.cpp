/*
 * Collects per-function facts about Python code for the smell checks. The entry point is
 * extract_obsession_facts, which is called with each node and its kind. It hands calls,
 * subscripts, subscript assignments, deletes, returns, `or` expressions, comparisons and
 * conditional expressions to helpers, and those helpers add to the FunctionFacts they are given. A
 * changed value is traced back through subscripts and attributes to the bare name at its root. A
 * call to a validating function marks the names passed to it as validated. Subscripts with a
 * string key are grouped by the name they index. classify_obsession_value counts the code points
 * inside a string literal, and is_short_string uses that count to find empty or one-character
 * defaults.
 */
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "profiles/python/body_scan.h"
#include "util/dotted_name.h"
#include "util/name_lists.h"

namespace ravlet::python {
namespace {

// Matched against the callee's last dotted segment, so `schema.load(data)` and `load(data)` both
// count.
constexpr std::array<std::string_view, 4> kValidatingCallees = {"load", "parse_obj", "model_validate",
                                                                "validate_python"};
// A call of one of these methods on an object counts as a change to that object's contents.
constexpr std::array<std::string_view, 13> kMutatingMethods = {
    "append", "extend", "insert", "remove", "update", "pop", "popitem",
    "reverse", "discard", "add", "sort", "clear", "setdefault"};

// The name whose contents an assignment or call changes, and whether an attribute lies between.
std::optional<std::pair<std::string_view, bool>> mutation_root(TSNode node, std::string_view source) {
  // Set once any attribute step is crossed. For `self.items`, the walk goes attribute, then
  // `self`, and yields ("self", true); for `items[0]` it yields ("items", false).
  bool through_attribute = false;
  // Each step moves to a child node, so the loop ends at an identifier or at the first other kind.
  while (true) {
    switch (kind_of(node)) {
      case NodeKind::subscript:
        node = field(node, fields().value);
        break;
      case NodeKind::attribute:
        node = field(node, fields().object);
        through_attribute = true;
        break;
      case NodeKind::identifier: {
        auto text = node_text(node, source);
        // A root whose text is not valid UTF-8 records nothing.
        if (!text) return std::nullopt;
        return std::pair(*text, through_attribute);
      }
      // A root that is a call, literal or null node, as in `get()[0] = 1`, has no name to record.
      default:
        return std::nullopt;
    }
  }
}

// `changed` is the object whose contents change. The tuple of *args and the dict of **kwargs
// are built afresh for every call, so changing them in place cannot reach the caller; changing
// an object they hold can.
void record_mutation(FunctionFacts& facts, TSNode node, TSNode changed, std::string_view source) {
  // Only a change made directly to a packed parameter is skipped. `kwargs["k"] = v` is ignored,
  // but in `kwargs["k"]["j"] = v` the changed object is `kwargs["k"]`, so the change is recorded
  // under "kwargs".
  if (kind_of(changed) == NodeKind::identifier && !facts.packed_parameters.empty()) {
    auto name = node_text(changed, source);
    if (name && std::find(facts.packed_parameters.begin(), facts.packed_parameters.end(), *name) !=
                    facts.packed_parameters.end()) {
      return;
    }
  }
  auto root = mutation_root(node, source);
  if (!root) return;
  // A root reached through an attribute goes to attribute_mutated_names; otherwise it goes to
  // mutated_names.
  insert_text(root->second ? facts.attribute_mutated_names : facts.mutated_names, root->first);
}

// True only for a string literal, possibly in parentheses, whose content has zero or one code
// point, such as `""` or `"-"`.
bool is_short_string(TSNode node, std::string_view source) {
  auto count = classify_obsession_value(node, source);
  return count && *count < 2;
}

// Positional arguments up to the first splat, the caller's parameters by name and anything else
// as an empty slot, so that argument i still meets parameter i. Keys only travel from a callee
// to its caller through the caller's parameters, so other names are not kept.
std::vector<std::string_view> positional_argument_names(TSNode arguments, std::string_view source,
                                                        const std::vector<std::string>& parameters, bool& any_name) {
  // For caller parameters (a, b), the call `f(a, 1, b, *rest, a)` gives ["a", "", "b"]. The empty
  // view fills the slot so that positions still line up.
  std::vector<std::string_view> names;
  bool stopped = false;
  for_each_element(arguments, [&](TSNode child) {
    // Once a splat is seen, the positions of later arguments are unknown, so they are dropped.
    if (stopped) return;
    NodeKind kind = kind_of(child);
    // Keyword arguments bind by name, so they take no positional slot.
    if (kind == NodeKind::keyword_argument) return;
    std::string_view type = ts_node_type(child);
    // Compared by raw type name because NodeKind has no list_splat.
    if (type == "list_splat" || type == "dictionary_splat") {
      stopped = true;
      return;
    }
    std::optional<std::string_view> text;
    if (kind == NodeKind::identifier) text = node_text(child, source);
    if (text && std::find(parameters.begin(), parameters.end(), *text) == parameters.end()) text.reset();
    // Tells the caller whether any parameter name was passed at all, so calls that pass none are
    // not stored.
    if (text) any_name = true;
    names.push_back(text.value_or(std::string_view{}));
  });
  return names;
}

void record_call(FunctionFacts& facts, TSNode call, std::string_view source) {
  TSNode function = field(call, fields().function);
  if (is_null(function)) return;
  // The callee text is empty when the function's text is not valid UTF-8.
  std::string_view callee = node_text(function, source).value_or(std::string_view{});
  NodeKind function_kind = kind_of(function);
  TSNode arguments = field(call, fields().arguments);
  // Only calls of a bare name keep their positional argument names.
  if (!is_null(arguments) && function_kind == NodeKind::identifier && !facts.parameters.empty()) {
    bool any_name = false;
    std::vector<std::string_view> names = positional_argument_names(arguments, source, facts.parameters, any_name);
    if (any_name) {
      // The views point into the source, so they are copied into owned strings before they are
      // stored.
      facts.call_arguments.push_back(
          CallArguments{std::string(callee), std::vector<std::string>(names.begin(), names.end())});
    }
  }
  // `Model.model_validate(payload)` and `schema.load(payload)` both mark `payload` as validated.
  if (!is_null(arguments) && is_one_of(last_dotted_segment(callee), kValidatingCallees)) {
    // Every name handed over counts as checked, wherever it stands among the arguments.
    for_each_element(arguments, [&](TSNode child) {
      // Keyword and splat arguments are not identifier nodes, so only bare positional names are
      // marked.
      if (kind_of(child) != NodeKind::identifier) return;
      if (auto name = node_text(child, source)) insert_text(facts.validated_names, *name);
    });
  }
  // Only a method call has a receiver that it can change in place.
  if (function_kind != NodeKind::attribute) return;
  auto method = node_text(field(function, fields().attribute), source);
  TSNode object = field(function, fields().object);
  // `items.append(x)` records "items", and `self.cache.update(x)` records "self" as mutated
  // through an attribute.
  if (method && is_one_of(*method, kMutatingMethods) && !is_null(object)) record_mutation(facts, object, object, source);
}

// Records `row["name"]` as key "name" under the name "row".
void record_string_key(FunctionFacts& facts, TSNode subscript, std::string_view source) {
  TSNode value = field(subscript, fields().value);
  TSNode key = field(subscript, fields().subscript);
  // `row[key]`, `self.row["x"]` and `data()["x"]` are all ignored.
  if (kind_of(value) != NodeKind::identifier || kind_of(key) != NodeKind::string) return;
  auto name = node_text(value, source);
  auto key_text = node_text(key, source);
  if (!name || !key_text) return;
  // Removes every leading and trailing quote character, so `'''id'''` becomes `id`.
  std::string_view stripped = *key_text;
  auto is_quote = [](char c) { return c == '\'' || c == '"'; };
  while (!stripped.empty() && is_quote(stripped.front())) stripped.remove_prefix(1);
  while (!stripped.empty() && is_quote(stripped.back())) stripped.remove_suffix(1);
  auto keys = facts.string_key_subscripts.find(*name);
  // Creates the name's key set the first time that name is indexed with a string.
  if (keys == facts.string_key_subscripts.end()) keys = facts.string_key_subscripts.emplace(std::string(*name), TextSet{}).first;
  insert_text(keys->second, stripped);
}

// The operator is an anonymous token, so all children are scanned, not just the named ones.
// Chained forms such as `a < b in c` also return true.
bool has_membership_operator(TSNode comparison) {
  std::uint32_t count = ts_node_child_count(comparison);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string_view type = ts_node_type(ts_node_child(comparison, i));
    if (type == "in" || type == "not in") return true;
  }
  return false;
}

// `{"a", "b"}` is true. `[]` is false because no element is seen, and `("a", x)` is false because
// one element is not a string.
bool is_string_collection_literal(TSNode node) {
  NodeKind kind = kind_of(node);
  if (kind != NodeKind::set && kind != NodeKind::list && kind != NodeKind::tuple) return false;
  bool any = false;
  bool all_strings = true;
  for_each_element(node, [&](TSNode child) {
    any = true;
    all_strings = all_strings && kind_of(child) == NodeKind::string;
  });
  return any && all_strings;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which gives code points for
// valid UTF-8. For example, "é" takes 2 bytes and counts as 1.
std::uint64_t scalar_count(std::string_view text) {
  return static_cast<std::uint64_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

}  // namespace

// Returns the number of code points between the quotes of a plain string literal. It returns
// nothing for other nodes, including concatenated strings such as `"a" "b"`.
std::optional<std::uint64_t> classify_obsession_value(TSNode node, std::string_view source) {
  while (kind_of(node) == NodeKind::parenthesized_expression) node = first_element(node);
  if (kind_of(node) != NodeKind::string) return std::nullopt;
  auto text = node_text(node, source);
  if (!text) return std::nullopt;
  // Skips prefix letters such as r, b or f before the first quote.
  std::size_t quote_at = text->find_first_of("'\"");
  if (quote_at == std::string_view::npos) return std::nullopt;
  std::string_view rest = text->substr(quote_at);
  // Three equal opening quotes mean a triple-quoted delimiter. For `""`, the first three
  // characters are only `""`, so the delimiter is `"`; the content is then empty and the count is
  // 0.
  std::string delimiter(rest.substr(0, 3) == std::string(3, rest[0]) ? 3 : 1, rest[0]);
  rest.remove_prefix(delimiter.size());
  // Returns nothing when the text does not close with the same delimiter.
  if (rest.size() < delimiter.size() || !rest.ends_with(delimiter)) return std::nullopt;
  return scalar_count(rest.substr(0, rest.size() - delimiter.size()));
}

void extract_obsession_facts(FunctionFacts& facts, TSNode node, NodeKind kind, std::string_view source) {
  switch (kind) {
    case NodeKind::call:
      record_call(facts, node, source);
      break;
    case NodeKind::subscript:
      record_string_key(facts, node, source);
      break;
    case NodeKind::assignment:
    case NodeKind::augmented_assignment: {
      TSNode left = field(node, fields().left);
      // Only `x[...] = v` and `x[...] += v` count here; plain name or attribute targets are not
      // content changes.
      if (kind_of(left) == NodeKind::subscript) record_mutation(facts, left, field(left, fields().value), source);
      break;
    }
    case NodeKind::delete_statement:
      // Covers subscript targets that stand directly under the statement, as in `del d["k"]`.
      for_each_element(node, [&](TSNode child) {
        if (kind_of(child) == NodeKind::subscript) record_mutation(facts, child, field(child, fields().value), source);
      });
      break;
    case NodeKind::return_statement: {
      // `return a, b, c` is an expression_list of 3 elements, and `return (a, b)` is a tuple of 2.
      // A bare `return` has a null first element, so nothing is recorded.
      TSNode value = first_element(node);
      NodeKind value_kind = kind_of(value);
      if (value_kind == NodeKind::tuple || value_kind == NodeKind::expression_list) {
        facts.max_returned_tuple = std::max<std::uint64_t>(facts.max_returned_tuple, element_count(value));
      }
      break;
    }
    case NodeKind::boolean_operator: {
      auto op = node_text(field(node, fields().operator_), source);
      TSNode right = field(node, fields().right);
      // Only the right operand is checked, as in `name or ""`, which records the line of `""`.
      if (op && *op == "or" && is_short_string(right, source)) facts.short_default_lines.push_back(start_line(right));
      break;
    }
    case NodeKind::comparison_operator:
      if (has_membership_operator(node) && is_string_collection_literal(last_element(node))) {
        ++facts.literal_membership_count;
      }
      break;
    case NodeKind::conditional_expression: {
      // The last element is the else branch, so `x if ok else "-"` records the line of `"-"`.
      TSNode otherwise = last_element(node);
      if (!is_null(otherwise) && is_short_string(otherwise, source)) {
        facts.short_default_lines.push_back(start_line(otherwise));
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace ravlet::python
