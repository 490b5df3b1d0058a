#pragma once

#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "profiles/source_facts.h"

namespace ravlet::python {

// The facts of one "class_definition" node. The per-method self maps stay empty: the walk fills
// them once the file's functions are known.
ClassFacts extract_class_facts(TSNode class_definition, std::string_view source);
// Appends the facts in place.
void append_class_facts(TSNode class_definition, std::string_view source, std::vector<ClassFacts>& out);

// Class-body assignments to a plain name that carry an annotation or a constructor-call value.
std::vector<ClassAttribute> extract_class_attributes(TSNode class_definition, std::string_view source);

}  // namespace ravlet::python
