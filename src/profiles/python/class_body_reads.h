#pragma once

#include <string_view>

#include <tree_sitter/api.h>

#include "profiles/source_facts.h"

namespace ravlet::python {

// The bare names a "class_definition" body reads in the class's own namespace (see
// `ClassFacts::body_reads`).
TextSet extract_class_body_reads(TSNode class_definition, std::string_view source);

}  // namespace ravlet::python
