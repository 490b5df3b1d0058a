#pragma once

#include <string_view>

#include <tree_sitter/api.h>

#include "profiles/python/syntax.h"
#include "profiles/source_facts.h"
#include "util/utf8_text.h"

namespace ravlet::python {

// Calls `visit(name, annotation)` for each parameter of the function definition written with a
// non-empty annotation, in order; the annotation is trimmed.
template <typename Visit>
void for_each_annotated_parameter(TSNode function, std::string_view source, Visit&& visit) {
  TSNode parameters = field(function, fields().parameters);
  if (is_null(parameters)) return;
  for_each_element(parameters, [&](TSNode parameter) {
    NodeKind kind = kind_of(parameter);
    if (kind != NodeKind::typed_parameter && kind != NodeKind::typed_default_parameter) return;
    TSNode name_node = field(parameter, fields().name);
    if (is_null(name_node)) name_node = first_child_of_kind(parameter, NodeKind::identifier);
    auto name = node_text(name_node, source);
    auto type = node_text(field(parameter, fields().type), source);
    if (!name || !type) return;
    std::string_view annotation = trim_white_space(*type);
    if (!annotation.empty()) visit(*name, annotation);
  });
}

// Records a function's return annotation and its annotated parameters, keyed by the bare
// function name (a later definition of the same name replaces the earlier entries), and binds
// each parameter annotated with a class to that class.
void extract_function_signature(TSNode function, std::string_view source, AnnotationFacts& annotations,
                                std::unordered_map<NamePair, std::string, NamePairHash>& instance_bindings);

}  // namespace ravlet::python
