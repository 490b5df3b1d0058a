#pragma once
// The language-neutral walk that turns one syntax tree into a file's SourceFacts.

#include <cstdint>
#include <string_view>
#include <vector>

#include "profiles/source_facts.h"

// Opaque here: only the parse driver and the visitors need the layout of tree-sitter's nodes.
struct TSNode;

namespace ravlet {

// One enclosing class or function definition.
struct ScopeEntry {
  std::string_view name;  // "<anon>" when the definition's name cannot be read
  bool is_class = false;
  std::uint32_t facts_index = 0;  // its entry in `functions` or `classes`, where the walk records them
};

// Storage one worker reuses from file to file. The token stream is gathered here, where earlier
// files already left room, and copied out at its exact size: growing each file's own lists one
// doubling at a time touched fresh pages for room the file never used.
struct WalkScratch {
  std::vector<std::uint8_t> token_classes;
  std::vector<TokenPosition> token_positions;
  std::vector<std::uint64_t> token_hashes;
};

// What a visitor receives. The scope stack is empty when it is called and when it returns.
struct WalkState {
  std::string_view source;
  std::string_view file_stem;
  std::vector<ScopeEntry> scopes;  // innermost last
  SourceFacts& facts;
  // The token stream while the walk runs; the walk copies it into `facts` at the end. Only the
  // duplication detector reads it: without it the lists stay empty.
  WalkScratch& scratch;
  bool token_stream = true;
};

// Called once with the root; walks the tree itself and only adds to `state.facts`.
using NodeVisitor = void (*)(TSNode root, WalkState& state);

// `source` is the text the tree was parsed from; `file_stem` is copied into every import.
// `scratch`, when given, is reused storage of the calling worker.
SourceFacts walk_syntax_tree(TSNode root, std::string_view source, std::string_view file_stem, NodeVisitor visitor,
                             bool token_stream = true, WalkScratch* scratch = nullptr);

}  // namespace ravlet
