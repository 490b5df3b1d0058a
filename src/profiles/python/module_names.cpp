/*
 * Records the names a module binds at its top level into SourceFacts. A def or class overwrites
 * the name's kind and line, while an assignment only fills them in when the name is not there yet.
 * Every recording appends the name to top_level_names, so that list may hold one name more than
 * once. A later `__all__` assignment or decorated definition of the same name replaces the earlier
 * one's entry.
 */
#include "profiles/python/module_names.h"

#include <string>

#include "profiles/python/node_readers.h"
#include "profiles/python/syntax.h"

namespace ravlet::python {
namespace {

constexpr std::string_view kDunderAll = "__all__";

// An assignment never replaces an earlier binding or definition.
void bind_top_level(std::string_view name, std::uint32_t line, SourceFacts& facts) {
  if (facts.top_level_kinds.find(name) == facts.top_level_kinds.end()) {
    facts.top_level_kinds.emplace(std::string(name), SymbolKind::variable);
  }
  if (facts.top_level_lines.find(name) == facts.top_level_lines.end()) {
    facts.top_level_lines.emplace(std::string(name), line);
  }
  // Appended even when the name was already bound, so the list keeps every binding in order.
  facts.top_level_names.emplace_back(name);
}

}  // namespace

void record_top_level_definition(std::string_view name, SymbolKind kind, std::uint32_t line, SourceFacts& facts) {
  text_entry(facts.top_level_kinds, name) = kind;
  text_entry(facts.top_level_lines, name) = line;
  facts.top_level_names.emplace_back(name);
}

void record_top_level_assignment(TSNode assignment, std::string_view source, SourceFacts& facts) {
  const std::uint32_t line = start_line(assignment);
  for (const std::string& name : left_pattern_names(assignment, source)) bind_top_level(name, line, facts);
  auto left = node_text(field(assignment, fields().left), source);
  TSNode right = field(assignment, fields().right);
  // Only a left side whose whole text is `__all__` sets the exports, and each such assignment
  // replaces the list an earlier one set.
  if (!left || *left != kDunderAll || is_null(right)) return;
  facts.dunder_all = string_list_contents(right, source);
}

void record_top_level_decorators(TSNode decorated_definition, std::string_view source, SourceFacts& facts) {
  auto name = node_name_text(field(decorated_definition, fields().definition), source);
  if (!name) return;
  facts.decorators_by_name.insert_or_assign(std::string(*name), extract_decorators(decorated_definition, source));
}

}  // namespace ravlet::python
