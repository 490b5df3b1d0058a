/*
 * Parses Python source with the tree-sitter grammar and gives tests its nodes and the facts the
 * shared syntax walk collects. ParsedSnippet owns its source copy, parser and tree. It frees the
 * tree and parser when destroyed, and copying is deleted so they are freed once. first() searches
 * in pre-order for a named node of a kind. facts_of wraps parsing and walking in one call.
 */
#include "parsed_snippet.h"

#include <gtest/gtest.h>

#include "profiles/registry.h"
#include "profiles/syntax_walk.h"

extern "C" const TSLanguage* tree_sitter_python();

namespace ravlet::testing {
namespace {

// Depth-first pre-order search that stops at the first match; anonymous nodes never match, because
// a kind string can equal a punctuation token's type.
bool find_first(TSNode node, std::string_view kind, TSNode& found) {
  if (ts_node_is_named(node) && kind == ts_node_type(node)) {
    found = node;
    return true;
  }
  for (std::uint32_t i = 0; i < ts_node_child_count(node); ++i) {
    if (find_first(ts_node_child(node, i), kind, found)) return true;
  }
  return false;
}

}  // namespace

ParsedSnippet::ParsedSnippet(std::string source) : source_(std::move(source)), parser_(ts_parser_new()) {
  ts_parser_set_language(parser_, tree_sitter_python());
  // Parses `source_`, the member copy, not the moved-from argument, so node ranges index bytes the
  // snippet keeps.
  tree_ = ts_parser_parse_string(parser_, nullptr, source_.data(), static_cast<std::uint32_t>(source_.size()));
}

ParsedSnippet::~ParsedSnippet() {
  // The tree is deleted before the parser that built it.
  ts_tree_delete(tree_);
  ts_parser_delete(parser_);
}

TSNode ParsedSnippet::root() const { return ts_tree_root_node(tree_); }

TSNode ParsedSnippet::first(std::string_view kind) const {
  TSNode found{};
  // A missing kind marks the test failed but returns a zero node, so the caller's check runs and
  // fails on its own.
  if (!find_first(root(), kind, found)) ADD_FAILURE() << "no " << kind << " node in: " << source_;
  return found;
}

SourceFacts walk_snippet(const ParsedSnippet& snippet, std::string_view file_stem, bool token_stream) {
  // Uses the visitor from the registered Python profile, so tests see the same walk the parse
  // driver runs.
  return walk_syntax_tree(snippet.root(), snippet.source(), file_stem, python_profile().visitor, token_stream);
}

SourceFacts facts_of(std::string source, std::string_view file_stem) {
  ParsedSnippet snippet(std::move(source));
  return walk_snippet(snippet, file_stem);
}

}  // namespace ravlet::testing
