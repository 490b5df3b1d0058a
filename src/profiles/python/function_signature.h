#pragma once

#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "profiles/source_facts.h"

namespace ravlet::python {

// A parameter written with an annotation: its name and the annotation, trimmed, as the source
// spells them.
struct TypedParameter {
  std::string_view name;
  std::string_view annotation;
};

// Records a function's return annotation and its annotated parameters, keyed by the bare
// function name (a later definition of the same name replaces the earlier entries), and binds
// each parameter annotated with a class to that class. Sets `typed_parameters` to the function's
// annotated parameters in order.
void extract_function_signature(TSNode function, std::string_view source, AnnotationFacts& annotations,
                                std::unordered_map<NamePair, std::string, NamePairHash>& instance_bindings,
                                std::vector<TypedParameter>& typed_parameters);

}  // namespace ravlet::python
