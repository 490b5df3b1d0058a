#pragma once

#include <string_view>

#include <tree_sitter/api.h>

#include "profiles/source_facts.h"

namespace ravlet::python {

// The facts of one "function_definition" node; `is_method` says whether the innermost
// enclosing scope is a class.
FunctionFacts extract_function_facts(TSNode function, std::string_view source, bool is_method);
// Appends the function's facts to `facts.functions`, then records its signature annotations.
// One call out of the visitor, which recurses once per tree level and so keeps records this
// large out of its own frame.
void record_function_facts(TSNode function, std::string_view source, bool is_method, SourceFacts& facts);

}  // namespace ravlet::python
