#pragma once

#include <tree_sitter/api.h>

#include "profiles/walk.h"

namespace ravlet::python {

// The Python node visitor: one pre-order pass over the named nodes of the tree, emitting the
// token stream and filling the facts.
void visit_python_node(TSNode root, WalkState& state);

// The same pass recording only the imports, for a reader that needs no other fact of the file.
void visit_python_imports(TSNode root, WalkState& state);

}  // namespace ravlet::python
