#pragma once
// The names `typing`, `collections.abc` and the builtins give their generics and markers, in one
// table, so that what reads a subscript as a type and what tells a project's types from the
// typing words keep to the same names.

#include <string_view>

namespace ravlet::python {

// A generic whose subscript is a type wherever it stands: a string inside `Hits = List["Hit"]`
// names a type as in an annotation. `name` as written; its last dotted segment counts.
bool is_generic_type_name(std::string_view name);

// One of the sixteen typing words that name no type of the project, though they start with an
// upper-case letter: Any, None and the common generics (Dict, List, Optional ...). The other
// generics (Generator, Type ...) read as the project's own words.
bool is_typing_word(std::string_view word);

}  // namespace ravlet::python
