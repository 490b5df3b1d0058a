/*
 * Runs one language visitor over a syntax tree into a fresh SourceFacts, and makes the Python
 * visitor one such walk.
 */
#include "profiles/walk.h"

#include "profiles/python/visitor.h"

namespace ravlet {

SourceFacts walk_syntax_tree(TSNode root, std::string_view source, std::uint32_t file_index,
                             std::string_view file_stem, NodeVisitor visitor) {
  SourceFacts facts;
  // The state refers to the local facts, so whatever the visitor records is exactly what is
  // returned.
  WalkState state{
      .source = source, .file_index = file_index, .file_stem = file_stem, .scopes = {}, .facts = facts};
  visitor(root, state);
  return facts;
}

SourceFacts walk_python_tree(TSNode root, std::string_view source, std::uint32_t file_index,
                             std::string_view file_stem) {
  return walk_syntax_tree(root, source, file_index, file_stem, &python::visit_python_node);
}

}  // namespace ravlet
