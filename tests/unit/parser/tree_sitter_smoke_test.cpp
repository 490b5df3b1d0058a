/*
 * Builds a tree-sitter parser for the Python grammar and parses a two-line function. It checks
 * that the root is an error-free module whose first named child is a function definition, and that
 * the bytes under that child's name field spell the function's name.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <tree_sitter/api.h>

extern "C" const TSLanguage* tree_sitter_python();

namespace {

// The pinned runtime must accept the pinned grammar; an older system runtime would refuse its ABI.
TEST(TreeSitterSmokeTest, ParsesPythonWithThePinnedGrammar) {
  TSParser* parser = ts_parser_new();
  ASSERT_TRUE(ts_parser_set_language(parser, tree_sitter_python()));
  const char* source = "def f(x):\n    return x + 1\n";
  TSTree* tree = ts_parser_parse_string(parser, nullptr, source, static_cast<uint32_t>(std::strlen(source)));
  ASSERT_NE(tree, nullptr);
  TSNode root = ts_tree_root_node(tree);
  EXPECT_STREQ(ts_node_type(root), "module");
  EXPECT_FALSE(ts_node_has_error(root));
  TSNode function = ts_node_named_child(root, 0);
  EXPECT_STREQ(ts_node_type(function), "function_definition");
  // The 4 is the byte length of "name", which the call takes beside the field name.
  TSNode name = ts_node_child_by_field_name(function, "name", 4);
  std::string text(source + ts_node_start_byte(name), ts_node_end_byte(name) - ts_node_start_byte(name));
  EXPECT_EQ(text, "f");
  ts_tree_delete(tree);
  ts_parser_delete(parser);
}

}  // namespace
