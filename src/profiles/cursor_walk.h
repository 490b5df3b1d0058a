#pragma once
// The one walk over a syntax tree: parents before children, children in order, with a cursor and
// no recursion, since a hostile file nests as deep as the parser lets through and a thread's
// stack differs by platform and build. Templates, so that the callbacks inline in the hot loops.
//
// `enter(node)` is called with the cursor standing on `node`; true opens it: its children are
// walked next, and `leave()` is called once they are done (at once when it has none). The
// cursor may be moved inside `enter` if it is put back. The cursor stands where it started on
// return.

#include <cstdint>

#include <tree_sitter/api.h>

namespace ravlet {

// Walks the nodes below the cursor's node, as if that node had been opened.
template <typename Enter, typename Leave>
void walk_syntax_descendants(TSTreeCursor& cursor, Enter&& enter, Leave&& leave) {
  if (!ts_tree_cursor_goto_first_child(&cursor)) return;
  std::uint32_t depth = 1;  // below the starting node
  for (;;) {
    if (enter(ts_tree_cursor_current_node(&cursor))) {
      if (ts_tree_cursor_goto_first_child(&cursor)) {
        ++depth;
        continue;
      }
      leave();
    }
    while (!ts_tree_cursor_goto_next_sibling(&cursor)) {
      ts_tree_cursor_goto_parent(&cursor);
      if (--depth == 0) return;
      leave();
    }
  }
}

template <typename Enter>
void walk_syntax_descendants(TSTreeCursor& cursor, Enter&& enter) {
  walk_syntax_descendants(cursor, enter, [] {});
}

// Walks the cursor's node and everything below it.
template <typename Enter, typename Leave>
void walk_syntax_subtree(TSTreeCursor& cursor, Enter&& enter, Leave&& leave) {
  if (!enter(ts_tree_cursor_current_node(&cursor))) return;
  walk_syntax_descendants(cursor, enter, leave);
  leave();
}

template <typename Enter>
void walk_syntax_subtree(TSTreeCursor& cursor, Enter&& enter) {
  walk_syntax_subtree(cursor, enter, [] {});
}

}  // namespace ravlet
