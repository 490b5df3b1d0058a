#pragma once
// The names a module uses, which dead code weighs against what modules define: identifiers
// outside import statements and stand-alone strings, the attributes read on objects and on the
// results of calls, and the contents of string literals that could be a name. The visitor
// (visitor.cpp) hands each node over as its walk meets it.

#include <string_view>

#include <tree_sitter/api.h>

#include "profiles/source_facts.h"

namespace ravlet::python {

void record_identifier_use(TSNode identifier, std::string_view source, SourceFacts& facts);

// `obj.attr`; with `with_call_result` also `f().attr`, kept under the callee's last dotted segment.
void record_attribute_use(TSNode attribute, std::string_view source, bool with_call_result, SourceFacts& facts);

// The string `cursor` stands on: its first plain stretch, then the names in its interpolations.
// The cursor stands on the string again on return.
void record_string_uses(TSTreeCursor& cursor, std::string_view source, SourceFacts& facts);

// The names and attribute chains inside the f-string interpolations below the node `cursor`
// stands on, where it stands again on return.
void record_interpolation_uses(TSTreeCursor& cursor, std::string_view source, SourceFacts& facts);

}  // namespace ravlet::python
