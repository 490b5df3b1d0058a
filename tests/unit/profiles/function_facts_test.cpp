/*
 * Parses short Python snippets through facts_of and checks the facts recorded for each function:
 * complexity figures, counts of literals, returns and assignments, qualified names, comment
 * attribution, guard and fallback patterns, how parameters are used, and the calls made in and
 * around loops. Most tests feed a single definition and read the first recorded function. Tests
 * with several definitions look functions up by name. Many cases place comments or backslash
 * continuations between tokens to pin down that these never count as items, arguments or condition
 * text.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "parsed_snippet.h"

namespace ravlet {
namespace {

using Lines = std::vector<std::uint64_t>;
using Names = std::vector<std::string>;
using ravlet::testing::facts_of;

// Returns the first function whose name matches. Each lookup in these snippets uses a name defined
// once.
const FunctionFacts& function_named(const SourceFacts& facts, std::string_view name) {
  auto it = std::find_if(facts.functions.begin(), facts.functions.end(),
                         [&](const FunctionFacts& function) { return function.name == name; });
  EXPECT_NE(it, facts.functions.end()) << name;
  return *it;
}

// Functions are recorded in the order their definitions begin, so the front entry is the outermost
// definition, which the nested cases rely on.
FunctionFacts only_function(std::string source) {
  SourceFacts facts = facts_of(std::move(source));
  EXPECT_FALSE(facts.functions.empty());
  return facts.functions.front();
}

// Copies and sorts the set so that the comparisons do not depend on its iteration order.
Names sorted(const TextSet& set) {
  Names names(set.begin(), set.end());
  std::sort(names.begin(), names.end());
  return names;
}

// Only compound statements add a level, and an elif stays at its if's level, so if, elif, then an
// inner if gives 2. In for, while, with the innermost pass adds nothing and the depth is 3. A
// nested def starts over: f reports 0 even though g holds two levels.
TEST(FunctionFactsTest, NestingCountsStatementsNotExpressions) {
  struct Case {
    const char* source;
    std::uint64_t max_nesting;
  };
  const Case cases[] = {
      {"def f():\n    return 1\n", 0},
      {"def f():\n    if a:\n        pass\n", 1},
      {"def f():\n    for x in y:\n        while x:\n            with open(x) as h:\n                pass\n", 3},
      {"def f():\n    try:\n        pass\n    except E:\n        if a:\n            pass\n", 2},
      {"def f():\n    if a:\n        pass\n    elif b:\n        if c:\n            pass\n", 2},
      // The nested function nests on its own; the outer one does not see inside it.
      {"def f():\n    def g():\n        if a:\n            if b:\n                pass\n", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(only_function(c.source).max_nesting, c.max_nesting) << c.source;
}

// Each and or or operator and each conditional expression is a branch, so a and b and c gives 2. A
// comprehension's if is a branch worth no cognitive points, and a ternary inside a lambda counts
// toward neither figure. Cognitive cost grows with statement nesting: in the last case the while
// scores 1, the if inside it 2 and the ternary under that 3, for 6.
TEST(FunctionFactsTest, BranchAndCognitiveCounts) {
  struct Case {
    const char* source;
    std::uint64_t branches;
    std::uint64_t cognitive;
  };
  const Case cases[] = {
      {"def f():\n    return a and b and c\n", 2, 2},
      {"def f():\n    x = 1 if a else (2 if b else 3)\n", 2, 2},
      {"def f():\n    if a:\n        for x in y:\n            pass\n    elif b:\n        pass\n", 3, 4},
      {"def f():\n    try:\n        pass\n    except E:\n        pass\n", 1, 2},
      {"def f():\n    return [x for x in y if x]\n", 1, 0},
      {"def f():\n    g = lambda: a if b else c\n", 0, 0},
      {"def f():\n    while a:\n        if b:\n            x = c if d else e\n", 3, 1 + 2 + 3},
  };
  for (const Case& c : cases) {
    FunctionFacts function = only_function(c.source);
    EXPECT_EQ(function.branch_count, c.branches) << c.source;
    EXPECT_EQ(function.cognitive_complexity, c.cognitive) << c.source;
  }
}

// An outer if counts only when its whole body is a single inner if, and neither if has an else. A
// comment between them does not break this, but a statement after the inner if does, and a
// one-line if with a plain statement is not counted.
TEST(FunctionFactsTest, CollapsibleIfsAndNestedTernaries) {
  struct Case {
    const char* source;
    std::uint64_t collapsible;
  };
  const Case cases[] = {
      {"def f():\n    if a:\n        # why\n        if b:\n            pass\n", 1},
      {"def f():\n    if a:\n        if b:\n            pass\n    else:\n        pass\n", 0},
      {"def f():\n    if a:\n        if b:\n            pass\n        else:\n            pass\n", 0},
      {"def f():\n    if a:\n        if b:\n            pass\n        x = 1\n", 0},
      {"def f():\n    if a: return\n", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(only_function(c.source).collapsible_if_count, c.collapsible) << c.source;

  FunctionFacts function = only_function(
      "def f():\n"
      "    x = 1 if a else (2 if b else (3 if c else 4))\n"
      "    y = (1 if a else\n"
      "         (2 if b else 3))\n"
      "    z = lambda: 1 if a else (2 if b else 3)\n");
  EXPECT_EQ(function.nested_ternary_lines, (Lines{2, 2, 4}));
}

TEST(FunctionFactsTest, CountsLiteralsChainsReturnsAndAssignments) {
  FunctionFacts function = only_function(
      "def f(self, a, b=1, *args, c: int = 2, **kw):\n"
      "    x = 3 + 2 + 1 + 0 + 2.0 - 5 - 1\n"
      "    x = a.b.c.d\n"
      "    y = z = self.load(a)\n"
      "    p, (q, r) = pair\n"
      "    x += 1\n"
      "    if a:\n"
      "        return compute(x)\n"
      "    return self.compute(x)\n");
  // Star prefixes, annotations and defaults are dropped from parameter names, and the names keep
  // the order of the signature.
  EXPECT_EQ(function.parameters, (Names{"self", "a", "b", "args", "c", "kw"}));
  EXPECT_EQ(function.magic_number_count, 3u);  // 3, 2.0 and 5
  // Three for a.b.c.d, one per attribute step after the first name.
  EXPECT_EQ(function.max_attribute_chain, 3u);
  EXPECT_EQ(function.return_count, 2u);
  // Only compute appears, because self.compute after the final return is sorted under self_calls
  // as a method on self.
  EXPECT_EQ(sorted(function.returned_calls), (Names{"compute"}));
  EXPECT_EQ(sorted(function.self_calls), (Names{"compute", "load"}));
  // x has two plain assignments, and x += 1 does not add a third. The chained targets y and z and
  // every name in the nested tuple target count once each.
  EXPECT_EQ(function.assignment_counts.at("x"), 2u);
  for (const char* name : {"y", "z", "p", "q", "r"}) EXPECT_EQ(function.assignment_counts.at(name), 1u) << name;
  // self receives self.load and self.compute, while the chain a.b.c.d counts once for a and not
  // once per step.
  EXPECT_EQ(function.receiver_attribute_counts.at("self"), 2u);
  EXPECT_EQ(function.receiver_attribute_counts.at("a"), 1u);
}

// A nested def keeps its own branches, returns and calls to itself. Outer sees no branch and one
// return, while inner owns the if and the obj.helper call. A def inside a method is nested and not
// a method, and it names that method as its enclosing function.
TEST(FunctionFactsTest, NestedFunctionsAndLambdasBelongToThemselves) {
  SourceFacts facts = facts_of(
      "def outer(x):\n"
      "    def inner(y):\n"
      "        if y:\n"
      "            return obj.helper(y)\n"
      "    h = lambda: call(x)\n"
      "    return inner\n"
      "class C:\n"
      "    def method(self):\n"
      "        def local():\n"
      "            pass\n");
  const FunctionFacts& outer = function_named(facts, "outer");
  const FunctionFacts& inner = function_named(facts, "inner");
  EXPECT_EQ(outer.branch_count, 0u);
  EXPECT_EQ(outer.return_count, 1u);
  EXPECT_TRUE(outer.loop_call_facts.calls.empty());
  EXPECT_FALSE(outer.is_nested);
  EXPECT_TRUE(inner.is_nested);
  EXPECT_EQ(inner.enclosing_function, "outer");
  EXPECT_EQ(inner.branch_count, 1u);
  EXPECT_EQ(inner.loop_call_facts.calls.size(), 1u);
  const FunctionFacts& method = function_named(facts, "method");
  const FunctionFacts& local = function_named(facts, "local");
  EXPECT_TRUE(method.is_method);
  EXPECT_FALSE(method.is_nested);
  EXPECT_TRUE(local.is_nested);
  EXPECT_FALSE(local.is_method);
  EXPECT_EQ(local.enclosing_function, "method");
}

// Names follow Python's qualified-name form. Each function's locals are marked with <locals>,
// class bodies add only a dot, and a def under a module-level if takes no prefix. The lambda
// inside helper produces no entry.
TEST(FunctionFactsTest, DefinitionsAreNamedAsPythonQualifiesThem) {
  SourceFacts facts = facts_of(
      "def top():\n"
      "    class Local:\n"
      "        def method(self):\n"
      "            def deep():\n"
      "                pass\n"
      "            return deep\n"
      "    return Local\n"
      "class Outer:\n"
      "    class Inner:\n"
      "        def method(self):\n"
      "            pass\n"
      "    @staticmethod\n"
      "    def helper():\n"
      "        lambda: None\n"
      "        def nested():\n"
      "            pass\n"
      "        return nested\n"
      "if True:\n"
      "    def guarded():\n"
      "        pass\n");
  Names functions, classes;
  for (const FunctionFacts& function : facts.functions) functions.push_back(qualified_name(facts, function));
  for (const ClassFacts& class_facts : facts.classes) classes.push_back(qualified_name(facts, class_facts));
  EXPECT_EQ(functions, (Names{"top", "top.<locals>.Local.method", "top.<locals>.Local.method.<locals>.deep",
                              "Outer.Inner.method", "Outer.helper", "Outer.helper.<locals>.nested", "guarded"}));
  EXPECT_EQ(classes, (Names{"top.<locals>.Local", "Outer", "Outer.Inner"}));
}

// Expressions inside f-string braces are read like ordinary body code: the chain, both ternaries,
// their line and the a.load call are all found.
TEST(FunctionFactsTest, InterpolationsAreScannedAsBody) {
  FunctionFacts function = only_function(
      "def f(a):\n"
      "    return f\"{a.b.c.d} {a.load() if a else ('x' if a else 'y')}\"\n");
  EXPECT_EQ(function.max_attribute_chain, 3u);
  EXPECT_EQ(function.branch_count, 2u);
  EXPECT_EQ(function.nested_ternary_lines, (Lines{2}));
  ASSERT_EQ(function.loop_call_facts.calls.size(), 1u);
  EXPECT_EQ(function.loop_call_facts.calls[0].name, "a.load");
}

// A comment belongs to the innermost function whose lines enclose it. The two comments inside
// inner do not add to outer's count, and the module comment and the one after outer ends go to no
// function.
TEST(CommentAttributionTest, CommentsGoToTheInnermostFunction) {
  SourceFacts facts = facts_of(
      "# module comment\n"
      "def outer():\n"
      "    # outer 1\n"
      "    def inner():\n"
      "        # inner 1\n"
      "        # inner 2\n"
      "        pass\n"
      "    # outer 2\n"
      "    return inner\n"
      "# after\n"
      "def empty(): pass\n");
  EXPECT_EQ(function_named(facts, "outer").comment_lines, 2u);
  EXPECT_EQ(function_named(facts, "inner").comment_lines, 2u);
  EXPECT_EQ(function_named(facts, "empty").comment_lines, 0u);
}

TEST(GuardFactsTest, RepeatedGuardsFallbacksAndBareExcepts) {
  struct Case {
    const char* source;
    std::uint64_t repeated;
  };
  // With two if b blocks that each hold if a, the count is 2: the second if b repeats the first,
  // and its if a repeats the earlier if a under the same condition b.
  const Case cases[] = {
      {"def f():\n    if not x: return\n\n    if not x: return\n", 1},
      {"def f():\n    if not x: return\n\n\n\n\n\n\n    if not x: return\n", 0},
      {"def f():\n    if not x: return\n\n\n\n\n    if not  x : return\n", 1},
      {"def f():\n    if b:\n        if a: pass\n    if a: pass\n", 0},
      {"def f():\n    if a: pass\n    elif a: pass\n", 0},
      {"def f():\n    if a: pass\n    if b: pass\n", 0},
      // The enclosing condition is part of the key, also after nested blocks have closed.
      {"def f():\n    if b:\n        if a: pass\n        if a: pass\n", 1},
      {"def f():\n    if b:\n        if a: pass\n    if c:\n        if a: pass\n", 0},
      {"def f():\n    if b:\n        if a: pass\n    if b:\n        if a: pass\n", 2},
      {"def f():\n    if b:\n        if c:\n            if a: pass\n        if a: pass\n", 0},
      {"def f():\n    if b:\n        if c:\n            if d: pass\n        if a: pass\n        if a: pass\n", 1},
      {"if flag:\n    def f():\n        if a: pass\n        if a: pass\n", 1},
      // Comments and line continuations between the tokens of a condition are not part of it.
      {"def f():\n    if (a and b): pass\n    if (a and  # why\n            b): pass\n", 1},
      {"def f():\n    if a and b: pass\n    if a and \\\n            b: pass\n", 1},
      {"def f():\n    if (a and  # why\n            b): pass\n    if (a and c): pass\n", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(only_function(c.source).repeated_guard_count, c.repeated) << c.source;

  FunctionFacts function = only_function(
      "def f():\n"
      "    a = y or {}\n"
      "    b = y or None\n"
      "    c = y or []\n"
      "    d = y or {1: 2}\n"
      "    e = y and []\n"
      "    try:\n"
      "        pass\n"
      "    except:\n"
      "        pass\n"
      "    except Exception:\n"
      "        pass\n"
      "    except (A, B):\n"
      "        pass\n");
  // Only the except with no type counts as bare. except Exception and a tuple of types do not.
  EXPECT_EQ(function.empty_fallback_count, 3u);
  EXPECT_EQ(function.bare_except_count, 1u);
}

// A comment inside an empty [] or {} leaves it empty, and a comment after the literal inside
// parentheses does not hide it. A comment after except: keeps it bare, and a comment before the
// type does not make the except bare.
TEST(GuardFactsTest, CommentsAreNeitherFallbackItemsNorExceptionTypes) {
  struct Case {
    const char* body;
    std::uint64_t fallbacks;
    std::uint64_t bare_excepts;
  };
  const Case cases[] = {
      {"    a = y or []\n", 1, 0},
      {"    a = y or [  # filled later\n    ]\n", 1, 0},
      {"    a = y or {  # filled later\n    }\n", 1, 0},
      {"    a = (y or []  # empty\n    )\n", 1, 0},
      {"    a = y or [1  # one\n    ]\n", 0, 0},
      {"    try:\n        pass\n    except:\n        pass\n", 0, 1},
      {"    try:\n        pass\n    except:  # noqa\n        pass\n", 0, 1},
      {"    try:\n        pass\n    except E:  # why\n        pass\n", 0, 0},
      {"    try:\n        pass\n    except (  # why\n            E):\n        pass\n", 0, 0},
  };
  for (const Case& c : cases) {
    FunctionFacts function = only_function(std::string("def f():\n") + c.body);
    EXPECT_EQ(function.empty_fallback_count, c.fallbacks) << c.body;
    EXPECT_EQ(function.bare_except_count, c.bare_excepts) << c.body;
  }
}

TEST(ObsessionFactsTest, KeysArgumentsMutationsAndDefaults) {
  FunctionFacts function = only_function(
      "def f(data, items, user, order, payload, handle, name, x):\n"
      "    data['id'] = data[\"name\"]\n"
      "    data[key] = self.data['z']\n"
      "    process(user, order, 3)\n"
      "    process(user, *rest, order)\n"
      "    obj.process(user)\n"
      "    process(key=user)\n"
      "    Model.model_validate(payload)\n"
      "    json.load(handle)\n"
      "    items.append(x)\n"
      "    del lookup[0]\n"
      "    table[0][1] = x\n"
      "    self.items.append(x)\n"
      "    self.cache[k] = x\n"
      "    counter += [x]\n"
      "    items.copy()\n"
      "    a = name or ''\n"
      "    b = x if c else ('-')\n"
      "    c = name or 'ab'\n"
      "    if x in ('a', 'b') or x not in {'c'} or x in ('a', 1) or x in ():\n"
      "        return a, b\n"
      "    return (a, b, c)\n");
  // Both quote styles give keys. data[key] has no string key and self.data['z'] is reached through
  // self, so data is the only entry.
  EXPECT_EQ(sorted(function.string_key_subscripts.at("data")), (Names{"id", "name"}));
  EXPECT_EQ(function.string_key_subscripts.size(), 1u);
  // Only two calls keep an argument list here. A literal argument such as 3 keeps its slot as an
  // empty string, so the names keep their positions.
  ASSERT_EQ(function.call_arguments.size(), 2u);
  EXPECT_EQ(function.call_arguments[0].callee, "process");
  EXPECT_EQ(function.call_arguments[0].arguments, (Names{"user", "order", ""}));
  EXPECT_EQ(function.call_arguments[1].arguments, (Names{"user"}));
  // model_validate and json.load mark the name handed to them as validated.
  EXPECT_EQ(sorted(function.validated_names), (Names{"handle", "payload"}));
  // items.copy() and counter += [x] are not mutations, and writes through self are recorded under
  // attribute_mutated_names instead.
  EXPECT_EQ(sorted(function.mutated_names), (Names{"data", "items", "lookup", "table"}));
  EXPECT_EQ(sorted(function.attribute_mutated_names), (Names{"self"}));
  EXPECT_EQ(function.short_default_lines, (Lines{17, 18}));
  // ('a', 'b') and {'c'} count. ('a', 1) mixes in a number and () has no items, so neither counts.
  EXPECT_EQ(function.literal_membership_count, 2u);
  EXPECT_EQ(function.max_returned_tuple, 3u);
}

// Comments and backslash continuations may stand between the items of a literal; they are not items.
TEST(ObsessionFactsTest, ReturnedTupleSizeCountsItemsOnly) {
  struct Case {
    const char* body;
    std::uint64_t size;
  };
  // A list return gives 0, because only tuples, bare or in parentheses, are measured.
  const Case cases[] = {
      {"    return a, b\n", 2},
      {"    return (a, b, c)\n", 3},
      {"    return (\n        a,  # low\n        b,  # high\n        c,  # count\n    )\n", 3},
      {"    return (  # bounds\n        a, b)\n", 2},
      {"    return a, \\\n        b\n", 2},
      {"    return \\\n        a, b\n", 2},
      {"    return [a, b]\n", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(only_function(std::string("def f():\n") + c.body).max_returned_tuple, c.size) << c.body;
}

// A test counts only against a non-empty literal tuple, list or set whose items are all strings. A
// mixed tuple, an empty one and a dict do not count.
TEST(ObsessionFactsTest, LiteralMembershipLooksAtItemsOnly) {
  struct Case {
    const char* test;
    std::uint64_t count;
  };
  const Case cases[] = {
      {"x in ('a', 'b')", 1},
      {"x in ('a',  # first\n          'b', 'c')", 1},
      {"x in ['a', 'b'  # last\n          ]", 1},
      {"x not in {  # only one\n          'c'}", 1},
      {"x in ('a', 1)", 0},
      {"x in (  # none yet\n          )", 0},
      {"x in {'a': 1}", 0},
  };
  for (const Case& c : cases) {
    FunctionFacts function = only_function(std::string("def f(x):\n    if ") + c.test + ":\n        pass\n");
    EXPECT_EQ(function.literal_membership_count, c.count) << c.test;
  }
}

// Keys travel from a callee to its caller only through the caller's parameters.
TEST(ObsessionFactsTest, CallArgumentsKeepOnlyTheCallersParameters) {
  FunctionFacts function = only_function(
      "def f(user):\n"
      "    process(other, user)\n"
      "    process(other, local)\n");
  // A call is kept only when at least one argument is a parameter of the caller. The other
  // positions become empty strings so that the parameter keeps its index.
  ASSERT_EQ(function.call_arguments.size(), 1u);
  EXPECT_EQ(function.call_arguments[0].arguments, (Names{"", "user"}));
  EXPECT_TRUE(only_function("def g():\n    process(other)\n").call_arguments.empty());
}

// Positions count arguments only, so a comment or continuation between them shifts nothing, while
// the literal 3 takes the middle slot as an empty string. A call after return, even across a
// continuation, is also listed in returned_calls.
TEST(ObsessionFactsTest, ArgumentPositionsAndReturnedCallsSkipCommentsAndContinuations) {
  struct Case {
    const char* body;
    Names arguments;
    Names returned_calls;
  };
  const Case cases[] = {
      {"    process(user, order)\n", {"user", "order"}, {}},
      {"    process(  # who\n        user, order)\n", {"user", "order"}, {}},
      {"    process(user,  # who\n        3, order)\n", {"user", "", "order"}, {}},
      {"    process(user, \\\n        order)\n", {"user", "order"}, {}},
      {"    return process(user)\n", {"user"}, {"process"}},
      {"    return \\\n        process(user)\n", {"user"}, {"process"}},
  };
  for (const Case& c : cases) {
    FunctionFacts function = only_function(std::string("def f(user, order):\n") + c.body);
    ASSERT_EQ(function.call_arguments.size(), 1u) << c.body;
    EXPECT_EQ(function.call_arguments[0].arguments, c.arguments) << c.body;
    EXPECT_EQ(sorted(function.returned_calls), c.returned_calls) << c.body;
  }
}

// Each positional name handed directly to a loader call is validated, and starred or keyword
// arguments beside it do not hide it. A name nested inside another call, or passed to loads, is
// not.
TEST(ObsessionFactsTest, ValidatedNamesAreEveryNameHandedToALoader) {
  struct Case {
    const char* body;
    Names validated;
  };
  const Case cases[] = {
      {"    json.load(*extra, handle)\n", {"handle"}},
      {"    Model.parse_obj(raw, strict=flag)\n", {"raw"}},
      {"    adapter.validate_python(data, **options)\n", {"data"}},
      {"    loader.load(read(path))\n", {}},
      {"    loader.loads(handle)\n", {}},
  };
  for (const Case& c : cases) {
    FunctionFacts function = only_function(std::string("def f(handle, raw, data, path):\n") + c.body);
    EXPECT_EQ(sorted(function.validated_names), c.validated) << c.body;
  }
}

// Calling a method on args or kwargs, or assigning or deleting a key in them, is not a mutation,
// since Python builds these containers for each call. Mutating an item reached through them marks
// them, and a key assignment marks the ordinary parameter opts. Annotating the star parameters
// changes nothing.
TEST(ObsessionFactsTest, PackedParametersMutateOnlyThroughWhatTheyHold) {
  struct Case {
    const char* body;
    Names mutated;
  };
  const Case cases[] = {
      {"    kwargs.setdefault('strip', False)\n", {}},
      {"    kwargs['a'] = 1\n", {}},
      {"    del kwargs['a']\n", {}},
      {"    args.append(1)\n", {}},
      {"    kwargs['items'].append(1)\n", {"kwargs"}},
      {"    kwargs['a']['b'] = 1\n", {"kwargs"}},
      {"    args[0].append(1)\n", {"args"}},
      {"    opts['a'] = 1\n", {"opts"}},
  };
  for (const char* signature : {"def f(opts, *args, **kwargs):\n", "def f(opts, *args: int, **kwargs: Any):\n"}) {
    for (const Case& c : cases) {
      FunctionFacts function = only_function(std::string(signature) + c.body);
      EXPECT_EQ(function.packed_parameters, (Names{"args", "kwargs"})) << signature;
      EXPECT_EQ(sorted(function.mutated_names), c.mutated) << signature << c.body;
    }
  }
}

// Short means at most one character between the quotes, counted as characters so é is one. String
// prefixes, triple quotes, extra parentheses and a comment inside them are looked through, while
// 'a' 'b' joined by concatenation does not count.
TEST(ObsessionFactsTest, ShortStringsByCharactersBetweenQuotes) {
  struct Case {
    const char* source;
    std::size_t short_defaults;
  };
  const Case cases[] = {
      {"def f():\n    return a or \"\"\n", 1},       {"def f():\n    return a or f'x'\n", 1},
      {"def f():\n    return a or '''é'''\n", 1},    {"def f():\n    return a or ((''))\n", 1},
      {"def f():\n    return a or 'xy'\n", 0},       {"def f():\n    return a or None\n", 0},
      {"def f():\n    return a or 'a' 'b'\n", 0},
      {"def f():\n    return a or (  # none\n        '')\n", 1},
      {"def f():\n    return a if b else (  # none\n        '')\n", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(only_function(c.source).short_default_lines.size(), c.short_defaults) << c.source;
}

TEST(LoopCallFactsTest, LoopsCallsAndBranchLines) {
  FunctionFacts function = only_function(
      "def f(self, items):\n"
      "    for item in self.repo.all():\n"
      "        self.save(item)\n"
      "        items.sort()\n"
      "        for other in sorted(self.items):\n"
      "            pass\n"
      "    while True:\n"
      "        break\n"
      "    super().save()\n"  // a plain call outside a loop, and a method call on a call's result
      "    ''.join(items)\n"
      "    if a:\n"
      "        o.f1()\n"
      "    elif b:\n"
      "        o.g1()\n"
      "    else:\n"
      "        o.h1()\n"
      "    if a:\n"
      "        o.f2(items.count(1))\n"
      "    else:\n"
      "        o.h2()\n");
  const LoopCallFacts& facts = function.loop_call_facts;
  // The while loop has no iterable, so its text is empty. Lines are 1-based within the snippet.
  EXPECT_EQ(facts.loops, (std::vector<TextLine>{{"self.repo.all()", 2}, {"sorted(self.items)", 5}, {"", 7}}));
  EXPECT_EQ(facts.nested_loops, (std::vector<TextLine>{{"sorted(self.items)", 5}}));
  EXPECT_EQ(facts.sorts_in_loops, (std::vector<TextLine>{{"items", 4}}));
  Names calls;
  for (const CallSite& call : facts.calls) calls.push_back(call.name + "@" + std::to_string(call.branch_line));
  EXPECT_EQ(calls, (Names{"self.repo.all@0", "self.save@0", "items.sort@0", "o.f1@11", "o.g1@13", "o.h1@11", "o.f2@17",
                          "items.count@17", "o.h2@19"}));
  Names in_loops;
  for (const CallSite& call : facts.calls_in_loops) in_loops.push_back(call.name);
  // sorted is a plain call, so it is absent from calls but present among the calls made in loops.
  EXPECT_EQ(in_loops, (Names{"self.repo.all", "self.save", "sorted"}));
  ASSERT_EQ(facts.iteration_calls.size(), 2u);
  EXPECT_EQ(facts.iteration_calls[0].receiver, "self.items");
  EXPECT_EQ(facts.iteration_calls[1].name, "items.count");
  EXPECT_TRUE(facts.calls[1].is_method_call);
  EXPECT_EQ(facts.calls[1].receiver, "self");
  EXPECT_EQ(facts.calls[1].method, "save");
}

// A plain call is read only inside a loop or when it walks a collection.
TEST(LoopCallFactsTest, PlainCallsAreKeptInLoopsAndWhenTheyWalkACollection) {
  FunctionFacts function = only_function(
      "def f(items):\n"
      "    helper(items)\n"
      "    total = sum(items)\n"
      "    for x in items:\n"
      "        helper(x)\n");
  const LoopCallFacts& facts = function.loop_call_facts;
  // helper(items) and sum(items) outside the loop leave calls empty. Only sum also appears as an
  // iteration call, so passing a collection alone is not enough.
  EXPECT_TRUE(facts.calls.empty());
  ASSERT_EQ(facts.iteration_calls.size(), 1u);
  EXPECT_EQ(facts.iteration_calls[0].name, "sum");
  EXPECT_EQ(facts.iteration_calls[0].receiver, "items");
  ASSERT_EQ(facts.calls_in_loops.size(), 1u);
  EXPECT_EQ(facts.calls_in_loops[0].name, "helper");
  EXPECT_EQ(facts.calls_in_loops[0].line, 5u);
}

// A generator expression argument names no collection and yields no iteration call. In
// sum(generator, start) the second argument, start, is taken as the receiver instead.
TEST(LoopCallFactsTest, AGeneratorArgumentNamesNoCollection) {
  struct Case {
    const char* call;
    const char* receiver;  // nullptr: no iteration call
  };
  const Case cases[] = {
      {"any(v.ok for v in a)", nullptr},
      {"sorted(x.key for x in self.items)", nullptr},
      {"sum((v.size for v in a), start)", "start"},
      {"all(a)", "a"},
      {"set(self.items)", "self.items"},
  };
  for (const Case& c : cases) {
    const LoopCallFacts facts = only_function(std::string("def f(a, start):\n    return ") + c.call + "\n").loop_call_facts;
    if (c.receiver == nullptr) {
      EXPECT_TRUE(facts.iteration_calls.empty()) << c.call;
    } else {
      ASSERT_EQ(facts.iteration_calls.size(), 1u) << c.call;
      EXPECT_EQ(facts.iteration_calls[0].receiver, c.receiver) << c.call;
    }
  }
}

TEST(LoopCallFactsTest, LongIterableTextIsDropped) {
  // The iterable is 205 characters long. Its text is dropped, but the loop is still recorded.
  std::string iterable = "items" + std::string(200, 'x');
  FunctionFacts function = only_function("def f():\n    for x in " + iterable + ":\n        pass\n");
  ASSERT_EQ(function.loop_call_facts.loops.size(), 1u);
  EXPECT_EQ(function.loop_call_facts.loops[0].text, "");
}

}  // namespace
}  // namespace ravlet
