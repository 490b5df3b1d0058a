#pragma once
// The names a module defines at its top level, the names it exports through `__all__`, and the
// decorators of its top-level definitions: what dead code, and the imports of other modules,
// look up. The visitor (visitor.cpp) hands each module-level statement over as its walk meets it.

#include <cstdint>
#include <string_view>

#include <tree_sitter/api.h>

#include "findings/symbol_kind.h"
#include "profiles/source_facts.h"

namespace ravlet::python {

// A def or class replaces whatever an earlier statement bound to the name.
void record_top_level_definition(std::string_view name, SymbolKind kind, std::uint32_t line, SourceFacts& facts);

// An assignment binds the names on its left that nothing bound before, and the string items of a
// list assigned to `__all__` become the module's exports.
void record_top_level_assignment(TSNode assignment, std::string_view source, SourceFacts& facts);

// A decorated definition: its decorator names, in order.
void record_top_level_decorators(TSNode decorated_definition, std::string_view source, SourceFacts& facts);

}  // namespace ravlet::python
