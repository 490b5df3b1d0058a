/*
 * Checks the token stream the Python source walk stores in SourceFacts for duplicate detection:
 * three parallel arrays of class, line span and 64-bit value, which tokens_of zips back into one
 * record per token. Structural nodes carry fixed small values, and identifiers, literals and
 * operators carry hashes of their text. Names a function binds collapse to kBoundNameValue, so
 * renaming them changes nothing. The tests pin the pre-order emission order, which nodes emit
 * nothing, and the range of the hashes. They also compare against a recursive reference walk over
 * the enclosing functions' bound-name sets, and check that switching the stream off leaves every
 * other fact unchanged.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "parsed_snippet.h"
#include "profiles/python/token_stream.h"
#include "profiles/syntax_walk.h"

namespace ravlet::python {
namespace {

using ravlet::testing::facts_of;

// One stream entry, whose value is a fixed number for structural classes, kBound for a bound name,
// or otherwise a hash of text.
struct Token {
  TokenClass token_class;
  std::uint32_t start_line;
  std::uint32_t end_line;
  std::uint64_t value;
};

// Rebuilds the tokens by index from the three parallel arrays. The length checks report a
// mismatch, because the loop reads positions and hashes at every index of token_classes.
std::vector<Token> tokens_of(const char* source) {
  SourceFacts facts = facts_of(source);
  EXPECT_EQ(facts.token_positions.size(), facts.token_classes.size());
  EXPECT_EQ(facts.token_hashes.size(), facts.token_classes.size());
  std::vector<Token> tokens;
  for (std::size_t i = 0; i < facts.token_classes.size(); ++i) {
    // The stored class is cast back to TokenClass so tests can compare it against the enumerators.
    tokens.push_back(Token{static_cast<TokenClass>(facts.token_classes[i]), facts.token_positions[i].start_line,
                           facts.token_positions[i].end_line, facts.token_hashes[i]});
  }
  return tokens;
}

// The value each identifier token has, in stream order.
std::vector<std::uint64_t> identifier_values(const char* source) {
  std::vector<std::uint64_t> values;
  for (const Token& token : tokens_of(source)) {
    if (token.token_class == TokenClass::identifier) values.push_back(token.value);
  }
  return values;
}

// Compares whole streams by value alone, so line positions play no part and two layouts of the
// same code give equal vectors.
std::vector<std::uint64_t> values_of(const char* source) {
  std::vector<std::uint64_t> values;
  for (const Token& token : tokens_of(source)) values.push_back(token.value);
  return values;
}

// Every name a function binds, whether parameter, assignment, loop or walrus target, shares this
// one value whatever its spelling.
constexpr std::uint64_t kBound = kBoundNameValue;

TEST(TokenStreamTest, SmallFunctionEmitsPreOrderTokens) {
  const char* source =
      "def add(a, b):\n"
      "    \"\"\"Adds.\"\"\"\n"
      "    total = a + b  # sum\n"
      "    if total > 10:\n"
      "        return total\n"
      "    return helper(total, key=b)\n";
  using enum TokenClass;
  const std::vector<Token> expected = {
      {function_definition, 1, 6, 2},
      {identifier, 1, 1, text_value("add")},
      {identifier, 1, 1, kBound},
      {identifier, 1, 1, kBound},
      {assignment, 3, 3, 9},
      {identifier, 3, 3, kBound},
      {operator_, 3, 3, operator_value("+")},
      {identifier, 3, 3, kBound},
      {identifier, 3, 3, kBound},
      {if_statement, 4, 5, 4},
      {operator_, 4, 4, operator_value(">")},
      {identifier, 4, 4, kBound},
      {literal, 4, 4, text_value("10")},
      {return_statement, 5, 5, 11},
      {identifier, 5, 5, kBound},
      {return_statement, 6, 6, 11},
      {call, 6, 6, 10},
      {identifier, 6, 6, text_value("helper")},
      {identifier, 6, 6, kBound},
      {identifier, 6, 6, text_value("key")},
      {identifier, 6, 6, kBound},
  };
  std::vector<Token> actual = tokens_of(source);
  // ASSERT stops the test on a length mismatch, so the loop below never indexes past the end of
  // actual.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Each message names the failing index, which is easier to trace than a dump of two whole
    // vectors.
    EXPECT_EQ(actual[i].token_class, expected[i].token_class) << "token " << i;
    EXPECT_EQ(actual[i].start_line, expected[i].start_line) << "token " << i;
    EXPECT_EQ(actual[i].end_line, expected[i].end_line) << "token " << i;
    EXPECT_EQ(actual[i].value, expected[i].value) << "token " << i;
  }
}

// Only tokens that are neither identifiers nor literals remain. The filter keeps operator_ tokens,
// so their absence shows that n += 1 emits only an assignment token, and that pass and the finally
// clause emit nothing of their own.
TEST(TokenStreamTest, EveryStructuralKindHasItsFixedClassAndValue) {
  const char* source =
      "class K:\n"
      "    pass\n"
      "for i in xs:\n"
      "    pass\n"
      "while w:\n"
      "    pass\n"
      "try:\n"
      "    pass\n"
      "finally:\n"
      "    pass\n"
      "with m:\n"
      "    pass\n"
      "n += 1\n";
  using enum TokenClass;
  std::vector<std::pair<TokenClass, std::uint64_t>> structure;
  for (const Token& token : tokens_of(source)) {
    if (token.token_class != identifier && token.token_class != literal) {
      structure.emplace_back(token.token_class, token.value);
    }
  }
  EXPECT_EQ(structure, (std::vector<std::pair<TokenClass, std::uint64_t>>{
                           {class_definition, 3},
                           {for_statement, 5},
                           {while_statement, 6},
                           {try_statement, 7},
                           {with_statement, 8},
                           {assignment, 9},
                       }));
}

// Parameters, locals, the loop target and the walrus target all become kBound, while f, len and
// the literal 3 have the same text in both sources, so renaming alone leaves the value streams
// equal.
TEST(TokenStreamTest, RenamingLocalsAndParametersKeepsTheValues) {
  EXPECT_EQ(values_of("def f(items, limit=3):\n"
                      "    count = 0\n"
                      "    for item in items:\n"
                      "        if (size := len(item)) > limit:\n"
                      "            count += size\n"
                      "    return count\n"),
            values_of("def f(rows, cap=3):\n"
                      "    n = 0\n"
                      "    for row in rows:\n"
                      "        if (width := len(row)) > cap:\n"
                      "            n += width\n"
                      "    return n\n"));
  // Comments among the parameters and targets are not parameters or targets.
  EXPECT_EQ(values_of("def f(items,  # rows\n      limit):\n    a, (  # pair\n      b) = items\n    return a, b, limit\n"),
            values_of("def f(rows, cap):\n    x, (y) = rows\n    return x, y, cap\n"));
}

// Each case lists identifier values only, in stream order, so literals such as the defaults 1 and
// 2 do not appear.
TEST(TokenStreamTest, WhichIdentifiersAreNormalised) {
  struct Case {
    const char* source;
    std::vector<std::uint64_t> expected;
  };
  // The function's own name is looked up like any other identifier. It keeps its text unless the
  // body binds it, as in the second case, where both f tokens become kBound.
  const std::uint64_t f = text_value("f");
  // Names of nested defs keep their text, so g is not a bound name of f. In the lambda case y
  // keeps its text both as the lambda parameter and in its body, while h, bound by assignment,
  // becomes kBound.
  const Case cases[] = {
      // Parameters of every shape bind; the annotation and the function's own name do not.
      {"def f(a, b=1, *args, c: int = 2, **kw): pass\n",
       {f, kBound, kBound, kBound, kBound, text_value("int"), kBound}},
      {"def f():\n    f = 1\n", {kBound, kBound}},
      // An annotated splat holds its name one level down, where the parameter rule does not look.
      {"def f(*args: int, **kw: str):\n    return args, kw\n",
       {f, text_value("args"), text_value("int"), text_value("kw"), text_value("str"), text_value("args"),
        text_value("kw")}},
      // Loop targets bind like assignment targets.
      {"def f():\n    for k, v in d:\n        pass\n", {f, kBound, kBound, text_value("d")}},
      // Attribute names keep their value even when a local has the same name.
      {"def f(value):\n    obj.value\n", {f, kBound, text_value("obj"), text_value("value")}},
      {"def f(obj):\n    obj.value\n", {f, kBound, kBound, text_value("value")}},
      // Keyword names keep their value; the argument is the parameter.
      {"def f(key):\n    g(key=key)\n", {f, kBound, text_value("g"), text_value("key"), kBound}},
      // A nested function sees its enclosing function's names.
      {"def f(a):\n    def g():\n        return a\n",
       {f, kBound, text_value("g"), kBound}},
      // Names bound only in a nested function or lambda stay unbound outside it.
      {"def f():\n    def g():\n        x = 1\n    h = lambda y: y\n    return x, y\n",
       {f, text_value("g"), kBound, kBound, text_value("y"), text_value("y"), text_value("x"), text_value("y")}},
      // Unpacking targets bind; subscript and attribute targets do not.
      {"def f():\n    a, [b, c] = t\n    d[0] = e.x = 1\n",
       {f, kBound, kBound, kBound, text_value("t"), text_value("d"), text_value("e"), text_value("x")}},
      // with-items and except clauses bind through an as_pattern_target node, which the
      // target rule does not look into.
      {"def f():\n    with open(p) as fh:\n        pass\n",
       {f, text_value("open"), text_value("p"), text_value("fh")}},
      // Module level and class bodies at module level are never normalised.
      {"a = 1\nclass C:\n    b = a\n",
       {text_value("a"), text_value("C"), text_value("b"), text_value("a")}},
  };
  // The source is printed with each failure so the failing case can be identified.
  for (const auto& c : cases) EXPECT_EQ(identifier_values(c.source), c.expected) << c.source;
}

// A chained comparison emits one operator token before all its operands, not in is a single
// operator, and unary minus emits no token, leaving just x. A string standing alone as a statement
// emits nothing. A string in an assignment is one literal hashed with its quotes, and a
// concatenation, f-string part included, is one literal over its whole text with no identifier for
// the interpolated b.
TEST(TokenStreamTest, OperatorsAndLiterals) {
  using enum TokenClass;
  struct Case {
    const char* source;
    std::vector<std::pair<TokenClass, std::uint64_t>> expected;
  };
  const Case cases[] = {
      {"a < b < c\n",
       {{operator_, operator_value("<")}, {identifier, text_value("a")}, {identifier, text_value("b")},
        {identifier, text_value("c")}}},
      {"a not in b\n",
       {{operator_, operator_value("not in")}, {identifier, text_value("a")}, {identifier, text_value("b")}}},
      {"x and y\n", {{operator_, operator_value("and")}, {identifier, text_value("x")}, {identifier, text_value("y")}}},
      {"-x\n", {{identifier, text_value("x")}}},
      {"'a'\nv = 'a'\nw = \"a\"\n",
       {{assignment, 9}, {identifier, text_value("v")}, {literal, text_value("'a'")},
        {assignment, 9}, {identifier, text_value("w")}, {literal, text_value("\"a\"")}}},
      {"v = 'a' f'{b}'\n", {{assignment, 9}, {identifier, text_value("v")}, {literal, text_value("'a' f'{b}'")}}},
      {"(1.5, True, False, None)\n",
       {{literal, text_value("1.5")}, {literal, text_value("True")}, {literal, text_value("False")},
        {literal, text_value("None")}}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<TokenClass, std::uint64_t>> actual;
    for (const Token& token : tokens_of(c.source)) actual.emplace_back(token.token_class, token.value);
    EXPECT_EQ(actual, c.expected) << c.source;
  }
  // The quotes are part of the hashed text, so the two spellings of the same string stay distinct.
  EXPECT_NE(text_value("'a'"), text_value("\"a\""));
  // The two hash functions give different values for the same characters here, which keeps an
  // operator apart from a literal or name spelled alike.
  EXPECT_NE(operator_value("+"), text_value("+"));
}

// Imports, comments and a module docstring are skipped outright, so a file holding only those
// yields an empty stream.
TEST(TokenStreamTest, SkippedNodesEmitNothing) {
  EXPECT_TRUE(tokens_of("'''doc'''\n# comment\nimport os\nfrom a import b\n").empty());
}

// Hashed values must stay at or above 16, clear of the small fixed values used for structural
// tokens, and below 2^62.
TEST(TokenStreamTest, HashedValuesStayAboveTheFixedValues) {
  for (const char* text : {"", "a", "op", "12345678", "a longer text that spans several words"}) {
    EXPECT_GE(text_value(text), 16u) << text;
    EXPECT_LT(text_value(text), std::uint64_t{1} << 62) << text;
    EXPECT_GE(operator_value(text), 16u) << text;
  }
  // The hash covers every byte of the given length, so a trailing NUL changes the hash rather than
  // ending the text.
  EXPECT_NE(text_value("ab"), text_value(std::string("ab\0", 3)));
}

// attribute and unary_operator have no token class, which is why obj.value emits only its two
// identifiers and -x emits only x.
TEST(TokenStreamTest, ClassifiesNodeKindsByName) {
  EXPECT_EQ(classify_node_kind("augmented_assignment"), 7);
  EXPECT_EQ(classify_node_kind("comparison_operator"), 8);
  EXPECT_EQ(classify_node_kind("none"), 12);
  EXPECT_EQ(classify_node_kind("attribute"), kNoTokenClass);
  EXPECT_EQ(classify_node_kind("unary_operator"), kNoTokenClass);
}

}  // namespace
}  // namespace ravlet::python

namespace ravlet::python {
namespace {

// A plain recursive reading of the token rules: every function's bound names computed up
// front, identifier values looked up in the sets of all enclosing functions.
void reference_identifier_values(TSNode node, std::string_view parent_kind, std::string_view field_name,
                                 std::string_view source, std::vector<BoundNameSet>& sets,
                                 std::vector<std::uint64_t>& values) {
  std::string_view kind = ts_node_type(node);
  // These subtrees contribute no identifier values at all.
  if (kind == "comment" || kind == "import_statement" || kind == "import_from_statement") return;
  bool is_string = kind == "string" || kind == "concatenated_string";
  // A string that is a whole statement, such as a docstring, is skipped like a comment.
  if (is_string && parent_kind == "expression_statement") return;
  if (kind == "identifier") {
    IdentifierRole role = IdentifierRole::plain;
    // The attribute field of an attribute node and the name field of a keyword_argument keep their
    // text, and the role tells hash_expression_key not to resolve them as bound names.
    if (parent_kind == "attribute" && field_name == "attribute") role = IdentifierRole::attribute_name;
    if (parent_kind == "keyword_argument" && field_name == "name") role = IdentifierRole::keyword_name;
    // Every enclosing function's set is passed, so a name bound by any outer function resolves to
    // kBound, as a does inside a nested function.
    values.push_back(hash_expression_key(node, TokenClass::identifier, source, sets, role));
    return;
  }
  // Literals are leaves. Strings that reach this point also stop here, so names inside f-string
  // interpolations give no identifier values.
  if (is_string || kind == "integer" || kind == "float" || kind == "true" || kind == "false" || kind == "none") return;
  // The function's set is pushed before its children are visited, so its name, parameters,
  // defaults and body all see it. It is popped afterwards so that sibling definitions do not.
  if (kind == "function_definition") sets.push_back(walk_function_definition(node, source));
  for (std::uint32_t i = 0; i < ts_node_named_child_count(node); ++i) {
    // Children without a field give null, which is passed on as an empty field name.
    const char* child_field = ts_node_field_name_for_named_child(node, i);
    reference_identifier_values(ts_node_named_child(node, i), kind, child_field ? child_field : "", source, sets,
                                values);
  }
  if (kind == "function_definition") sets.pop_back();
}

// The source packs in every binding form the production walk handles, and the expected values come
// from the reference walk rather than from a hand-written list.
TEST(TokenStreamTest, IdentifierValuesMatchTheBoundNamesOfEveryEnclosingFunction) {
  const char* source =
      "import os\n"
      "top = 1\n"
      "def outer(a, b=top, *args, c: int = 2, **kw) -> int:\n"
      "    '''doc'''\n"
      "    print(later, a)\n"
      "    f'{(walrus := 3)}'\n"
      "    msg = f'{(inner_walrus := a)} {kw!r}'\n"
      "    square = lambda q, r=(lam := 1): q * r + lam\n"
      "    for i, (j, k) in pairs:\n"
      "        later = [x for x in range(i)]\n"
      "    with open(a) as fh, ctx() as (p1, p2):\n"
      "        pass\n"
      "    try:\n"
      "        pass\n"
      "    except ValueError as err:\n"
      "        raise\n"
      "    @decorate(d := 5)\n"
      "    def nested(n, m=(default := 1)) -> outer:\n"
      "        nonlocal later\n"
      "        total = a + n + walrus + default\n"
      "        return total\n"
      "    class Local:\n"
      "        attribute = a\n"
      "        def method(self):\n"
      "            return attribute + self.value\n"
      "    obj.value, items[0] = b, c\n"
      "    counter += 1\n"
      "    return square(a=a, key=inner_walrus)\n";
  testing::ParsedSnippet snippet(source);
  std::vector<BoundNameSet> sets;
  std::vector<std::uint64_t> expected;
  // The root has no parent kind or field, and sets starts empty because module-level names are
  // never bound.
  reference_identifier_values(snippet.root(), "", "", snippet.source(), sets, expected);
  EXPECT_EQ(identifier_values(source), expected);
}

// A scan without the duplication detector leaves the stream out; nothing else may change with it.
TEST(TokenStreamTest, LeavingTheStreamOutKeepsEveryOtherFact) {
  const std::string source =
      "import os\n"
      "class Box(Base):\n"
      "    def put(self, item, *rest, **options):\n"
      "        label = f\"{(tag := item.name)}-{self.size}\"\n"
      "        self.items.append(item)\n"
      "        if tag and options.get('strict'):\n"
      "            for extra in rest:\n"
      "                self.check(extra, key=label)\n"
      "        return lambda value=(n := 1): value + n\n"
      "def outer(a):\n"
      "    def inner(b):\n"
      "        return os.path.join(a, b)\n"
      "    return inner(a).upper()\n";
  testing::ParsedSnippet snippet(source);
  // The same parse is walked twice, with the last argument switching the token stream on or off.
  SourceFacts with = testing::walk_snippet(snippet, "mod", true);
  SourceFacts without = testing::walk_snippet(snippet, "mod", false);
  // A non-empty stream in the first run keeps the comparison from passing with both streams empty.
  EXPECT_FALSE(with.token_hashes.empty());
  EXPECT_TRUE(without.token_classes.empty());
  EXPECT_TRUE(without.token_positions.empty());
  EXPECT_TRUE(without.token_hashes.empty());
  EXPECT_EQ(without.name_counts, with.name_counts);
  EXPECT_EQ(without.attributes_by_name, with.attributes_by_name);
  EXPECT_EQ(without.call_result_attributes, with.call_result_attributes);
  EXPECT_EQ(without.string_literals.texts(), with.string_literals.texts());
  EXPECT_EQ(without.imports.size(), with.imports.size());
  // ASSERT comes before indexing, so a length mismatch cannot index past the end of
  // without.functions.
  ASSERT_EQ(without.functions.size(), with.functions.size());
  for (std::size_t i = 0; i < with.functions.size(); ++i) {
    const FunctionFacts& expected = with.functions[i];
    const FunctionFacts& actual = without.functions[i];
    EXPECT_EQ(actual.name, expected.name);
    EXPECT_EQ(actual.parameters, expected.parameters);
    EXPECT_EQ(actual.branch_count, expected.branch_count) << expected.name;
    EXPECT_EQ(actual.cognitive_complexity, expected.cognitive_complexity) << expected.name;
    EXPECT_EQ(actual.max_nesting, expected.max_nesting) << expected.name;
    EXPECT_EQ(actual.assignment_counts, expected.assignment_counts) << expected.name;
    EXPECT_EQ(actual.receiver_attribute_counts, expected.receiver_attribute_counts) << expected.name;
    EXPECT_EQ(actual.mutated_names, expected.mutated_names) << expected.name;
    EXPECT_EQ(actual.call_arguments, expected.call_arguments) << expected.name;
    EXPECT_EQ(actual.loop_call_facts.calls, expected.loop_call_facts.calls) << expected.name;
    EXPECT_EQ(actual.loop_call_facts.calls_in_loops, expected.loop_call_facts.calls_in_loops) << expected.name;
  }
  ASSERT_EQ(without.classes.size(), 1u);
  EXPECT_EQ(without.classes[0].self_attributes_by_method, with.classes[0].self_attributes_by_method);
  EXPECT_EQ(without.classes[0].self_calls_by_method, with.classes[0].self_calls_by_method);
  // Pinning the set keeps two equally empty results from passing: size is read, check is called
  // and items is read before append, and all three are recorded for put.
  EXPECT_EQ(without.classes[0].self_attributes_by_method.at("put"), (TextSet{"size", "items", "check"}));
}

}  // namespace
}  // namespace ravlet::python
