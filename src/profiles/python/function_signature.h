#pragma once

#include <string_view>

#include <tree_sitter/api.h>

#include "profiles/source_facts.h"

namespace ravlet::python {

// Records a function's return annotation and its annotated parameters, keyed by the bare
// function name (a later definition of the same name replaces the earlier entries), and binds
// each parameter annotated with a class to that class.
void extract_function_signature(TSNode function, std::string_view source, AnnotationFacts& annotations,
                                std::unordered_map<NamePair, std::string, NamePairHash>& instance_bindings);

}  // namespace ravlet::python
