#pragma once
// The bare baseline shared by the benchmark programs: a tree-sitter parse and one full cursor walk.

#include <cstdint>

#include <tree_sitter/api.h>

extern "C" const TSLanguage* tree_sitter_python();

namespace bench {

// One parser per worker thread, created on first use.
struct ParserSlot {
  TSParser* parser = nullptr;
  ~ParserSlot() {
    if (parser) ts_parser_delete(parser);
  }
  TSParser* get() {
    if (!parser) {
      parser = ts_parser_new();
      ts_parser_set_language(parser, tree_sitter_python());
    }
    return parser;
  }
};

// Visits every node once; returns how many there were.
inline std::uint64_t walk_tree(TSTree* tree) {
  std::uint64_t nodes = 0;
  TSTreeCursor cursor = ts_tree_cursor_new(ts_tree_root_node(tree));
  for (;;) {
    ++nodes;
    if (ts_tree_cursor_goto_first_child(&cursor)) continue;
    while (!ts_tree_cursor_goto_next_sibling(&cursor)) {
      if (!ts_tree_cursor_goto_parent(&cursor)) {
        ts_tree_cursor_delete(&cursor);
        return nodes;
      }
    }
  }
}

// Parses `text` and walks the tree; returns the node count.
inline std::uint64_t parse_and_walk(ParserSlot& slot, const char* text, std::uint32_t size) {
  TSTree* tree = ts_parser_parse_string(slot.get(), nullptr, text, size);
  std::uint64_t nodes = walk_tree(tree);
  ts_tree_delete(tree);
  return nodes;
}

}  // namespace bench
