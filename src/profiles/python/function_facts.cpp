/*
 * Gathers per-function facts from tree-sitter nodes. record_function_facts appends a FunctionFacts
 * entry and hands the signature to extract_function_signature. record_self_reference is called
 * from the caller's own walk over each body node to fill that entry's self sets.
 * is_overload_signature tells a decorated definition that is only a typed overload apart from a
 * real function.
 */
#include "profiles/python/function_facts.h"

#include "profiles/python/function_signature.h"
#include "profiles/python/node_readers.h"
#include "profiles/python/syntax.h"
#include "util/dotted_name.h"

namespace ravlet::python {
namespace {

constexpr std::string_view kSelf = "self";

}  // namespace

void record_self_reference(TSNode node, NodeKind kind, std::string_view source, FunctionFacts& facts) {
  if (kind == NodeKind::call) {
    TSNode function = field(node, fields().function);
    if (kind_of(function) != NodeKind::attribute) return;
    // Only a call on the bare `self` counts: `self.run()` records "run". `other.run()` and
    // `self.a.run()` do not, since the object's text must be exactly self.
    if (node_text(field(function, fields().object), source) != kSelf) return;
    if (auto name = node_text(field(function, fields().attribute), source)) insert_text(facts.self_calls, *name);
  } else if (kind == NodeKind::attribute) {
    TSNode object = field(node, fields().object);
    if (kind_of(object) != NodeKind::identifier || node_text(object, source) != kSelf) return;
    if (auto name = node_text(field(node, fields().attribute), source)) insert_text(facts.self_attributes, *name);
  }
}

void record_function_facts(TSNode function, std::string_view source, bool is_method, SourceFacts& facts,
                           std::vector<TypedParameter>& typed_parameters) {
  FunctionFacts& added = facts.functions.emplace_back();
  if (auto name = node_name_text(function, source)) added.name = *name;
  added.start_line = start_line(function);
  added.end_line = end_line(function);
  added.parameters = extract_parameters(function, source);
  added.packed_parameters = extract_packed_parameters(function, source);
  added.is_method = is_method;
  extract_function_signature(function, source, facts.annotations, facts.function_instance_bindings,
                             typed_parameters);
}

bool is_overload_signature(TSNode decorated_definition, std::string_view source) {
  bool found = false;
  for_each_named_child(decorated_definition, [&](TSNode child) {
    if (found || kind_of(child) != NodeKind::decorator) return;
    auto name = decorator_name(child, source);
    // last_dotted_segment lets both `overload` and `typing.overload` match. Once one decorator
    // matches, the remaining children are not tested.
    found = name && last_dotted_segment(*name) == "overload";
  });
  return found;
}

}  // namespace ravlet::python
