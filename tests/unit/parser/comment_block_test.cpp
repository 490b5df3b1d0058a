// At a line end the grammar's scanner looks past every following blank, comment and continuation
// line for the next line's indentation, and remembers, for the rest of the parse, where those
// look-aheads went. A run of such lines must cost its length, not its square, and what is
// remembered must never reach an edited text or another parse.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <tree_sitter/api.h>

extern "C" const TSLanguage* tree_sitter_python();

namespace ravlet::comment_blocks {
namespace {

struct ParserDeleter {
  void operator()(TSParser* parser) const { ts_parser_delete(parser); }
};
struct TreeDeleter {
  void operator()(TSTree* tree) const { ts_tree_delete(tree); }
};
using Parser = std::unique_ptr<TSParser, ParserDeleter>;
using Tree = std::unique_ptr<TSTree, TreeDeleter>;

Parser new_parser() {
  Parser parser(ts_parser_new());
  ts_parser_set_language(parser.get(), tree_sitter_python());
  return parser;
}

Tree parse(TSParser* parser, const std::string& text, const TSTree* old_tree = nullptr) {
  return Tree(ts_parser_parse_string(parser, old_tree, text.data(), static_cast<std::uint32_t>(text.size())));
}

std::string tree_text(const Tree& tree) {
  char* text = ts_node_string(ts_tree_root_node(tree.get()));
  std::string copy(text);
  std::free(text);
  return copy;
}

TSPoint point_at(const std::string& text, std::size_t byte) {
  TSPoint point{0, 0};
  for (std::size_t i = 0; i < byte; ++i) {
    if (text[i] == '\n') {
      ++point.row;
      point.column = 0;
    } else {
      ++point.column;
    }
  }
  return point;
}

struct BlockShape {
  const char* name;
  const char* before;
  const char* comment_line;
  const char* after;
};

TEST(CommentBlockTest, LexingWorkGrowsWithTheBlockNotItsSquare) {
  const BlockShape shapes[] = {
      {"after a statement", "x = 1\n", "# a comment of some forty characters .\n", "y = 2\n"},
      {"in a function at its indentation", "def f():\n    x = 1\n", "    # a comment of some forty chars\n",
       "    return x\n"},
      {"in a function at column 0", "def f():\n    x = 1\n", "# a comment of some forty characters .\n",
       "    return x\n"},
      {"before a method and its class end", "class A:\n    def f(self):\n        x = 1\n",
       "  # a comment of some forty characters\n", "y = 2\n"},
      {"with blank lines and CRLF", "def f():\r\n    x = 1\r\n", "# a comment of some forty chars\r\n\r\n",
       "    return x\r\n"},
      {"before a stray backslash", "def f():\n    x = 1\n", "# a comment of some forty characters .\n",
       "\\ y\n"},
      {"at the end of the text without a line end", "def f():\n    x = 1\n",
       "# a comment of some forty characters .\n", "# last"},
  };
  Parser parser = new_parser();
  for (const BlockShape& shape : shapes) {
    std::string text = shape.before;
    for (int line = 0; line < 4000; ++line) text += shape.comment_line;
    text += shape.after;
    const std::uint64_t before = ts_parser_lexed_characters(parser.get());
    Tree tree = parse(parser.get(), text);
    ASSERT_TRUE(tree) << shape.name;
    // Each comment line is read at the line end before it, by the comment token itself and at its
    // own end: about three times the text, where reading all following lines again would be a
    // thousand times.
    EXPECT_LE(ts_parser_lexed_characters(parser.get()) - before, 4 * text.size()) << shape.name;
  }
}

// Each line of these holds no code, and the scanner is asked for the next token at the start of
// every one: a look-ahead reads on to the next line of code unless it meets where an earlier one
// went.
struct RunShape {
  const char* name;
  const char* line;
};

struct RunPlace {
  const char* name;
  const char* before;
  const char* after;
};

TEST(CommentBlockTest, RunsOfContinuationLinesCostTheirLengthNotItsSquare) {
  const RunShape shapes[] = {
      {"backslash", "\\\n"},
      {"backslash, CRLF", "\\\r\n"},
      {"tab, backslash", "\t\\\n"},
      {"form feed, backslash", "\f\\\n"},
      {"carriage return, backslash", "\r\\\n"},
      {"indented backslash", "    \\\n"},
      {"backslash, blank line", "\\\n\n"},
      {"backslash, line of spaces and tabs", "\\\n  \t \n"},
      {"backslash, comment", "\\\n# c\n"},
      {"all of them", "\\\n\t\\\n\f\\\n\r\\\n\n   \n# c\n    # d\n\\\r\n"},
  };
  const RunPlace places[] = {
      {"at the start", "", "x = 1\n"},
      {"after a statement", "x = 1\n", "y = 2\n"},
      {"inside brackets", "x = (\n", "1)\n"},
      {"in a function", "def f():\n    x = 1\n", "    return x\n"},
      {"before a dedent", "class A:\n    def f(self):\n        x = 1\n", "y = 2\n"},
      {"at the end", "def f():\n    x = 1\n", ""},
  };
  Parser parser = new_parser();
  for (const RunShape& shape : shapes) {
    for (const RunPlace& place : places) {
      std::string text = place.before;
      for (int line = 0; line < 4000; ++line) text += shape.line;
      text += place.after;
      const std::uint64_t before = ts_parser_lexed_characters(parser.get());
      Tree tree = parse(parser.get(), text);
      ASSERT_TRUE(tree) << shape.name << ", " << place.name;
      // The token reads its line, and the look-aheads about twice the run in all, where reading on
      // from every line would be thousands of times.
      EXPECT_LE(ts_parser_lexed_characters(parser.get()) - before, 6 * text.size()) << shape.name << ", " << place.name;
    }
  }
}

struct BlockEdit {
  const char* name;
  const char* at;  // the edit starts where this text first occurs
  std::size_t deleted;
  const char* inserted;
};

// Comments at the function's indentation, then at column 0, decide only with the line after them
// whether the function ends before the second half: the look-ahead remembered at the start of the
// block must be taken up again for the edited text, not carried over.
TEST(CommentBlockTest, EditedBlocksParseAsAFreshParseOfTheEditedText) {
  const std::string text = "def f():\n    x = 1\n    # c0\n    # c1\n    # c2\n# d0\n# d1\n# d2\n    y = 2\n";
  const BlockEdit edits[] = {
      {"code inside the block", "# d2", 0, "z = 3\n"},
      {"indented code inside the block", "# d0", 0, "    z = 3\n"},
      {"a comment turned into code", "# d1", 2, "    "},
      {"a comment line added at the end", "    y", 0, "# d3\n"},
      {"the line after the block dedented", "    y", 4, ""},
      {"the line after the block indented further", "    y", 0, "    "},
      {"the line after the block removed", "    y", 10, ""},
  };
  for (const BlockEdit& edit : edits) {
    const std::size_t at = text.find(edit.at);
    ASSERT_NE(at, std::string::npos) << edit.name;
    std::string edited = text;
    edited.replace(at, edit.deleted, edit.inserted);
    const std::size_t inserted = std::strlen(edit.inserted);

    Parser parser = new_parser();
    Tree old_tree = parse(parser.get(), text);
    const TSInputEdit input_edit{static_cast<std::uint32_t>(at),
                                 static_cast<std::uint32_t>(at + edit.deleted),
                                 static_cast<std::uint32_t>(at + inserted),
                                 point_at(text, at),
                                 point_at(text, at + edit.deleted),
                                 point_at(edited, at + inserted)};
    ts_tree_edit(old_tree.get(), &input_edit);
    Tree reparsed = parse(parser.get(), edited, old_tree.get());
    // The same parser again, without the old tree, after both parses of the block.
    Tree again = parse(parser.get(), edited);
    Parser fresh_parser = new_parser();
    Tree fresh = parse(fresh_parser.get(), edited);
    EXPECT_EQ(tree_text(reparsed), tree_text(fresh)) << edit.name;
    EXPECT_EQ(tree_text(again), tree_text(fresh)) << edit.name;
  }
}

}  // namespace
}  // namespace ravlet::comment_blocks
