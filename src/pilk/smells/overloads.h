#pragma once
// The @overload signatures of a function and its implementation are that one function, to every
// smell: a function is where it is defined and its name.

#include <cstddef>
#include <vector>

#include "findings/records.h"
#include "profiles/source_facts.h"

namespace ravlet {

// For each function of the list, the position of the function it is one with: the first of its
// @overload signatures, for those and for its implementation, else its own. Empty when the list
// holds no @overload signature.
std::vector<std::size_t> one_function_positions(const std::vector<FunctionFacts>& functions);

// A smell several signatures of one function give is kept once, at the first of them, and not at
// all when the implementation gives it. A finding is about the innermost function holding its line.
void drop_repeated_overload_findings(const std::vector<FunctionFacts>& functions, std::vector<SmellFinding>& findings);

}  // namespace ravlet
