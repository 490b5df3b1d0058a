#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "parsed_snippet.h"
#include "profiles/cursor_walk.h"

namespace ravlet {
namespace {

// What a walk met, as "(kind" on entering an opened node, "kind" on one not opened and ")" on
// leaving, from the cursor's walk and from a plain recursive one over the same nodes.
template <typename Opens>
std::string traced_walk(TSNode root, bool with_root, Opens opens) {
  std::string trace;
  TSTreeCursor cursor = ts_tree_cursor_new(root);
  auto enter = [&](TSNode node) {
    const bool opened = opens(node);
    trace += std::string(opened ? "(" : "") + ts_node_type(node) + " ";
    return opened;
  };
  auto leave = [&] { trace += ") "; };
  if (with_root) {
    walk_syntax_subtree(cursor, enter, leave);
  } else {
    walk_syntax_descendants(cursor, enter, leave);
  }
  const bool back_at_start = ts_node_eq(ts_tree_cursor_current_node(&cursor), root);
  ts_tree_cursor_delete(&cursor);
  if (!back_at_start) trace += "(cursor moved)";
  return trace;
}

template <typename Opens>
void traced_recursion(TSNode node, Opens opens, std::string& trace) {
  const bool opened = opens(node);
  trace += std::string(opened ? "(" : "") + ts_node_type(node) + " ";
  if (!opened) return;
  for (std::uint32_t i = 0; i < ts_node_child_count(node); ++i) traced_recursion(ts_node_child(node, i), opens, trace);
  trace += ") ";
}

TEST(CursorWalkTest, MeetsNodesInTheOrderOfARecursiveWalk) {
  const testing::ParsedSnippet snippet("def f(a):\n    return [a, (a, 1)]  # done\n\nx = f(2)\n");
  const TSNode root = snippet.root();
  struct Case {
    const char* name;
    bool (*opens)(TSNode);
  };
  const Case cases[] = {
      {"every node", [](TSNode) { return true; }},
      {"named nodes", [](TSNode node) { return ts_node_is_named(node); }},
      {"all but the function", [](TSNode node) { return std::string_view(ts_node_type(node)) != "function_definition"; }},
      {"the root alone", [](TSNode node) { return std::string_view(ts_node_type(node)) == "module"; }},
      {"nothing", [](TSNode) { return false; }},
  };
  for (const Case& c : cases) {
    std::string expected;
    traced_recursion(root, c.opens, expected);
    EXPECT_EQ(traced_walk(root, true, c.opens), expected) << c.name;

    // Below the root: the same, as if the root had been opened.
    std::string below;
    for (std::uint32_t i = 0; i < ts_node_child_count(root); ++i) traced_recursion(ts_node_child(root, i), c.opens, below);
    EXPECT_EQ(traced_walk(root, false, c.opens), below) << c.name << ", below the root";
  }
}

// Nesting far deeper than any thread's stack would take as recursion: every opened node is left
// once, and the cursor comes back to the root.
TEST(CursorWalkTest, WalksAHostileDepthWithoutRecursion) {
  constexpr std::size_t kDepth = 100'000;
  const testing::ParsedSnippet snippet("x = " + std::string(kDepth, '[') + std::string(kDepth, ']') + "\n");
  TSTreeCursor cursor = ts_tree_cursor_new(snippet.root());
  std::size_t open = 0;
  std::size_t deepest = 0;
  std::size_t lists = 0;
  walk_syntax_subtree(
      cursor,
      [&](TSNode node) {
        lists += std::string_view(ts_node_type(node)) == "list";
        deepest = std::max(deepest, ++open);
        return true;
      },
      [&] { --open; });
  EXPECT_EQ(lists, kDepth);
  EXPECT_GT(deepest, kDepth);
  EXPECT_EQ(open, 0u);
  EXPECT_TRUE(ts_node_eq(ts_tree_cursor_current_node(&cursor), snippet.root()));
  ts_tree_cursor_delete(&cursor);
}

}  // namespace
}  // namespace ravlet
