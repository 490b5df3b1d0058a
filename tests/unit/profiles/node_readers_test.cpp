/*
 * Checks the readers that pull names and text out of parsed Python nodes: parameters, bases,
 * decorators, string contents, list items, assignment targets, docstring statements, attribute
 * depth and node texts. Each case parses a snippet, takes the first node of one kind and passes it
 * with the snippet's source bytes. Several cases put comments and backslash continuations inside
 * the construct to show the readers skip them.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "parsed_snippet.h"
#include "profiles/python/node_readers.h"

namespace ravlet::python {
namespace {

using Names = std::vector<std::string>;
using ravlet::testing::ParsedSnippet;

// Shared by the readers that return a list of names: the snippet and the names expected, in source
// order.
struct NamesCase {
  const char* source;
  Names expected;
};

// The `/` and `*` separators give no name; splat parameters keep their names even when annotated
// with `*Ts` or `Unpack[...]`.
TEST(NodeReadersTest, ParameterNamesSkipSeparatorsAndKeepAnnotatedSplats) {
  const NamesCase cases[] = {
      {"def f(self, a, b=1, *args, c: int = 2, **kw): pass\n", {"self", "a", "b", "args", "c", "kw"}},
      {"def f(a, /, b, *, c): pass\n", {"a", "b", "c"}},
      {"def f(*args: int, b: str = 1) -> None: pass\n", {"args", "b"}},
      {"def f(d: str, **kwargs: Any): pass\n", {"d", "kwargs"}},
      {"def f(*args: *Ts, **kw: Unpack[Options]): pass\n", {"args", "kw"}},
      {"def f(): pass\n", {}},
      {"def f(a,  # first\n      b, *,  # then keywords\n      c): pass\n", {"a", "b", "c"}},
      {"def f(a, \\\n      b): pass\n", {"a", "b"}},
  };
  for (const auto& c : cases) {
    ParsedSnippet snippet(c.source);
    EXPECT_EQ(extract_parameters(snippet.first("function_definition"), snippet.source()), c.expected) << c.source;
  }
}

// Only plain and dotted names survive; keyword arguments such as `metaclass=`, subscripts, splats
// and calls are dropped.
TEST(NodeReadersTest, BasesKeepNamesAndDottedNamesOnly) {
  const NamesCase cases[] = {
      {"class C(Base, mod.Mixin, metaclass=Meta): pass\n", {"Base", "mod.Mixin"}},
      {"class C(Generic[T], *mixins, make(), abc.ABC): pass\n", {"abc.ABC"}},
      {"class C: pass\n", {}},
      {"class C(  # why\n    Base, \\\n    mod.Mixin): pass\n", {"Base", "mod.Mixin"}},
  };
  for (const auto& c : cases) {
    ParsedSnippet snippet(c.source);
    EXPECT_EQ(extract_bases(snippet.first("class_definition"), snippet.source()), c.expected) << c.source;
  }
}

TEST(NodeReadersTest, DecoratorNamesDropAtSignsArgumentsAndBlanks) {
  ParsedSnippet snippet(
      "@app.route('/x')\n"
      "@functools.lru_cache(maxsize=None)\n"
      "@ property\n"
      "@pkg.mod.deco ( 1 )\n"
      "def f(): pass\n");
  EXPECT_EQ(extract_decorators(snippet.first("decorated_definition"), snippet.source()),
            (Names{"app.route", "functools.lru_cache", "property", "pkg.mod.deco"}));
  // With only at signs and an argument list, no name is left, so the result is absent.
  EXPECT_EQ(decorator_name_from_text("@@ (x)"), std::nullopt);
}

// Content is the raw text between the quotes: escapes stay as written, prefixes such as `rb` and
// `f` are dropped, an f-string gives its first plain stretch before or after a replacement field,
// and a concatenation gives nothing.
TEST(NodeReadersTest, StringContentIsTheFirstPlainStretchAsWritten) {
  struct Case {
    const char* source;
    const char* kind;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"x = 'abc'\n", "string", "abc"},
      {"x = ''\n", "string", ""},
      {"x = \"a\\tb\"\n", "string", "a\\tb"},
      {"x = f'pre{name}post'\n", "string", "pre"},
      {"x = f'{name}post'\n", "string", "post"},
      {"x = rb'\\d+'\n", "string", "\\d+"},
      {"x = 'a' 'b'\n", "concatenated_string", std::nullopt},
  };
  for (const auto& c : cases) {
    ParsedSnippet snippet(c.source);
    auto content = string_literal_content(snippet.first(c.kind), snippet.source());
    EXPECT_EQ(content ? std::optional<std::string>(*content) : std::nullopt, c.expected) << c.source;
  }
}

// Only string literals contribute, including the empty one and an f-string's first stretch; names,
// concatenations and splats are skipped.
TEST(NodeReadersTest, StringListContentsSkipOtherItems) {
  const NamesCase cases[] = {
      {"x = ['a', b, 'c' 'd', *e, '', f'g{h}']\n", {"a", "", "g"}},
      {"x = [  # public\n    'a',  # first\n    'b', \\\n    'c',\n]\n", {"a", "b", "c"}},
  };
  for (const auto& c : cases) {
    ParsedSnippet snippet(c.source);
    EXPECT_EQ(string_list_contents(snippet.first("list"), snippet.source()), c.expected) << c.source;
  }
}

// Nested tuples and lists flatten in order; attribute, subscript and starred targets give nothing,
// and a bare annotation still names its target.
TEST(NodeReadersTest, PatternNamesFlattenTuplesAndLeaveOutOtherTargets) {
  const NamesCase cases[] = {
      {"a, (b, c), d.e = value\n", {"a", "b", "c"}},
      {"[x, y] = pair\n", {"x", "y"}},
      {"first, *rest = xs\n", {"first"}},
      {"items[0] = 1\n", {}},
      {"x: int\n", {"x"}},
      {"a, (  # inner\n    b, c) = value\n", {"a", "b", "c"}},
  };
  for (const auto& c : cases) {
    ParsedSnippet snippet(c.source);
    EXPECT_EQ(left_pattern_names(snippet.first("assignment"), snippet.source()), c.expected) << c.source;
  }
}

// A statement counts when it is only a string, a concatenation or an f-string; assignments and
// calls holding a string do not.
TEST(NodeReadersTest, DocstringStatementIsAStringStandingAlone) {
  struct Case {
    const char* source;
    bool expected;
  };
  const Case cases[] = {
      {"'doc'\n", true},
      {"'a' 'b'\n", true},
      {"f'{x}'\n", true},
      {"x = 'doc'\n", false},
      {"print('doc')\n", false},
  };
  for (const auto& c : cases) {
    ParsedSnippet snippet(c.source);
    EXPECT_EQ(is_docstring_statement(snippet.first("expression_statement"), snippet.source()), c.expected)
        << c.source;
  }
}

// Counts the dots down the chain until a call or subscript ends it: `a.b.c.d` gives 3, `f().b`
// gives 1, `x[0].b.c` gives 2.
TEST(NodeReadersTest, AttributeChainDepthCountsOnlyPureChains) {
  struct Case {
    const char* source;
    std::uint32_t expected;
  };
  const Case cases[] = {{"a.b\n", 1}, {"a.b.c\n", 2}, {"a.b.c.d\n", 3}, {"f().b\n", 1}, {"x[0].b.c\n", 2}};
  for (const auto& c : cases) {
    ParsedSnippet snippet(c.source);
    EXPECT_EQ(attribute_chain_depth(snippet.first("attribute")), c.expected) << c.source;
  }
}

TEST(NodeReadersTest, NamesAndTextsOfMissingOrInvalidNodesAreAbsent) {
  ParsedSnippet snippet("x = '\xC3\xA9'\nlambda: 0\n");
  // A lambda has no name, so the name text is absent.
  EXPECT_EQ(node_name_text(snippet.first("lambda"), snippet.source()), std::nullopt);
  EXPECT_EQ(node_text_owned(snippet.first("string"), snippet.source()), "'\xC3\xA9'");
  // The same node cut from bytes that are not UTF-8.
  std::string broken(snippet.source());
  // `x = '` fills bytes 0 to 4, so byte 5 is the first byte of the two-byte sequence inside the
  // quotes. 0xFF there makes the node's byte range invalid UTF-8 while the tree stays the same.
  broken[5] = '\xFF';
  EXPECT_EQ(node_text_owned(snippet.first("string"), broken), std::nullopt);
}

}  // namespace
}  // namespace ravlet::python
