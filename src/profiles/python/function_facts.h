#pragma once

#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "profiles/python/function_signature.h"
#include "profiles/python/syntax.h"
#include "profiles/source_facts.h"

namespace ravlet::python {

// Appends the facts of one "function_definition" node to `facts.functions`, then records its
// signature annotations; `is_method` says whether the innermost enclosing scope is a class.
// The body's references to `self` are left to the caller's walk (record_self_reference), so a
// body is not traversed twice. Sets `typed_parameters` to the function's annotated parameters.
void record_function_facts(TSNode function, std::string_view source, bool is_method, SourceFacts& facts,
                           std::vector<TypedParameter>& typed_parameters);

// A definition decorated with `overload` (bare or dotted, as `typing.overload`): one typed
// signature of a function, not a function of its own.
bool is_overload_signature(TSNode decorated_definition, std::string_view source);

// Notes `self.name` (and `self.name(...)`) when `node` is such an attribute or call.
void record_self_reference(TSNode node, NodeKind kind, std::string_view source, FunctionFacts& facts);

}  // namespace ravlet::python
