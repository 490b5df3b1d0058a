/*
 * Counts how often each function name and class-attribute name is declared in one file.
 */
#include "pilk/dead_code/facts_lookup.h"

namespace ravlet::dead_code {

TextMap<std::uint32_t> count_declarations(const SourceFacts& facts) {
  TextMap<std::uint32_t> declarations;
  // A file with no classes yields an empty map, even when it declares functions.
  if (facts.classes.empty()) return declarations;
  for (const FunctionFacts& function : facts.functions) ++declarations[function.name];
  for (const ClassFacts& class_facts : facts.classes) {
    for (const ClassAttribute& attribute : class_facts.attributes) ++declarations[attribute.name];
  }
  return declarations;
}

}  // namespace ravlet::dead_code
