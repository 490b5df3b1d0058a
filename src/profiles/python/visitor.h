#pragma once

#include <tree_sitter/api.h>

#include "profiles/syntax_walk.h"

namespace ravlet::python {

// The Python node visitor: one pre-order pass over the named nodes of the tree, emitting the
// token stream (token_stream.cpp) and handing each node to the recorder of its facts:
//   - the names the module uses: name_uses.cpp;
//   - the names it defines at its top level, `__all__` and the decorators: module_names.cpp;
//   - imports: imports.cpp;
//   - functions: function_facts.cpp, their bodies body_scan.cpp; classes: class_facts.cpp;
//   - type aliases, typed assignments and the instances that names hold: visitor.cpp itself.
void visit_python_node(TSNode root, WalkState& state);

// The same pass recording only the imports, for a reader that needs no other fact of the file.
void visit_python_imports(TSNode root, WalkState& state);

}  // namespace ravlet::python
