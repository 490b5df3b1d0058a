/*
 * Checks the facts the Python source walk gathers through facts_of, from module-level names,
 * __all__ and decorators to attribute reads, name counts, imports read as values, strings that
 * could name code and the types found in annotations. Each test feeds in a short source and
 * compares one or two fields, mostly as sets, so order and repeats do not matter. Many tests list
 * cases that must and must not yield a fact, which pins each rule from both sides.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "parsed_snippet.h"

namespace ravlet {
namespace {

using Names = std::vector<std::string>;
using ravlet::testing::facts_of;

// Builds an expected TextSet from string literals.
TextSet set_of(std::initializer_list<const char*> texts) {
  TextSet set;
  for (const char* text : texts) set.emplace(text);
  return set;
}

// Turns an ordered TextList into a set so comparisons ignore order and repeats.
TextSet as_set(const TextList& texts) { return TextSet(texts.begin(), texts.end()); }

// The names read on an object that is no plain name; empty when none are.
TextSet read_on(const SourceFacts& facts, std::string_view object) {
  // find returns a pointer, null when nothing was read on that object, and null becomes an empty
  // set so tests can compare without a guard.
  const TextSet* names = facts.attributes_by_object.find(object);
  return names == nullptr ? TextSet{} : *names;
}

// With nothing parsed, dunder_all stays absent rather than holding an empty list, which is what a
// present but unreadable __all__ gives.
TEST(VisitorTest, EmptyFileHasNoFacts) {
  SourceFacts facts = facts_of("");
  EXPECT_TRUE(facts.token_classes.empty());
  EXPECT_TRUE(facts.imports.empty());
  EXPECT_TRUE(facts.top_level_names.empty());
  EXPECT_TRUE(facts.name_counts.empty());
  EXPECT_FALSE(facts.dunder_all.has_value());
}

TEST(VisitorTest, DefinitionsReplaceBindingsButBindingsNeverReplaceDefinitions) {
  SourceFacts facts = facts_of(
      "x = 1\n"
      "def x(): pass\n"
      "def f(): pass\n"
      "f = wrap(f)\n"
      "class C: pass\n"
      "if cond:\n"
      "    g = 2\n"
      "a, (b, c) = pair()\n"
      "first, *rest = xs\n"
      "obj.attr = 1\n"
      "items[0] = 1\n"
      "def outer():\n"
      "    local = 1\n");
  // Each module-level binding is listed in source order with repeats, including names bound under
  // if and inside nested unpacking. The starred rest, attribute and subscript targets, and
  // function locals are left out.
  EXPECT_EQ(facts.top_level_names,
            (Names{"x", "x", "f", "f", "C", "g", "a", "b", "c", "first", "outer"}));
  struct Entry {
    const char* name;
    SymbolKind kind;
    std::uint32_t line;
  };
  const Entry entries[] = {
      {"x", SymbolKind::function, 2}, {"f", SymbolKind::function, 3}, {"C", SymbolKind::class_, 5},
      {"g", SymbolKind::variable, 7}, {"b", SymbolKind::variable, 8}, {"first", SymbolKind::variable, 9},
      {"outer", SymbolKind::function, 12},
  };
  for (const auto& e : entries) {
    EXPECT_EQ(facts.top_level_kinds.at(e.name), e.kind) << e.name;
    EXPECT_EQ(facts.top_level_lines.at(e.name), e.line) << e.name;
  }
  EXPECT_FALSE(facts.top_level_kinds.contains("rest"));
  EXPECT_FALSE(facts.top_level_kinds.contains("local"));
  // Nine kinds are recorded: x, f, C, g, a, b, c, first and outer.
  EXPECT_EQ(facts.top_level_kinds.size(), 9u);
}

TEST(VisitorTest, MethodDefinitionsUseTheDefLineAndOnlyDirectClassMembers) {
  SourceFacts facts = facts_of(
      "class C:\n"
      "    @property\n"
      "    def value(self):\n"
      "        def helper(): pass\n"
      "    class Inner:\n"
      "        def deep(self): pass\n"
      "def free(): pass\n");
  ASSERT_EQ(facts.method_defs.size(), 2u);
  EXPECT_EQ(facts.method_defs[0], (MethodDefinition{"value", 3}));
  EXPECT_EQ(facts.method_defs[1], (MethodDefinition{"deep", 6}));
  EXPECT_EQ(facts.top_level_names, (Names{"C", "free"}));
}

TEST(VisitorTest, DunderAllTakesTheStringItemsOfTheLastModuleLevelAssignment) {
  struct Case {
    const char* source;
    std::optional<Names> expected;
  };
  // Non-string items, the starred name and the implicitly concatenated 'b' 'c' are dropped. A lone
  // string or a call gives an empty list rather than no value, and the last plain assignment wins.
  // +=, extend and append never add names and, on their own, leave __all__ absent. An if body
  // counts as module level, but function and class bodies and attribute targets do not.
  const Case cases[] = {
      {"__all__ = ['a', 'b']\n", Names{"a", "b"}},
      {"__all__ = ('a', 'b')\n", Names{"a", "b"}},
      {"__all__ = 'a', 'b'\n", Names{"a", "b"}},
      {"__all__: list[str] = ['a']\n", Names{"a"}},
      {"__all__ = ['a', name, *more, 'b' 'c', 'd']\n", Names{"a", "d"}},
      {"__all__ = [  # public\n    'a',  # first\n    'b',\n]\n", Names{"a", "b"}},
      {"__all__ = 'a'\n", Names{}},
      {"__all__ = names()\n", Names{}},
      {"__all__ = ['a']\n__all__ = ['b']\n", Names{"b"}},
      {"__all__ = ['a', 'b']\n__all__ += ['c']\n__all__.extend(['d'])\n__all__.append('e')\n", Names{"a", "b"}},
      {"__all__ += ['c']\n", std::nullopt},
      {"__all__.extend(['d'])\n", std::nullopt},
      {"if x:\n    __all__ = ['a']\n", Names{"a"}},
      {"def f():\n    __all__ = ['a']\n", std::nullopt},
      {"class C:\n    __all__ = ['a']\n", std::nullopt},
      {"mod.__all__ = ['a']\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(facts_of(c.source).dunder_all, c.expected) << c.source;
}

TEST(VisitorTest, DecoratorsOfModuleLevelDefinitions) {
  SourceFacts facts = facts_of(
      "@app.route('/x')\n"
      "@ functools.wraps(g)\n"
      "def handler(): pass\n"
      "@dataclass\n"
      "class Point: pass\n"
      "class C:\n"
      "    @property\n"
      "    def inner(self): pass\n"
      "@first\n"
      "def handler(): pass\n");
  // The map is keyed by name, so the second handler replaces the first's decorators. The method's
  // @property is not recorded, which leaves two entries.
  EXPECT_EQ(facts.decorators_by_name.size(), 2u);
  EXPECT_EQ(facts.decorators_by_name.at("handler"), (Names{"first"}));
  EXPECT_EQ(facts.decorators_by_name.at("Point"), (Names{"dataclass"}));

  // Decorator texts drop the call's arguments and the space after @.
  EXPECT_EQ(facts_of("@app.route('/x')\n@ functools.wraps(g)\ndef handler(): pass\n").decorators_by_name.at("handler"),
            (Names{"app.route", "functools.wraps"}));
}

TEST(VisitorTest, AttributeFactsSeparatePlainNamesFromOtherObjects) {
  SourceFacts facts = facts_of(
      "a.b.c\n"
      "get_config().timeout\n"
      "self.repo.find().id\n"
      "items[0].size\n"
      "print(f'{user.name}')\n");
  // An object that is a plain name keeps only its first link here. self.repo.find().id records
  // only repo under self, and user.name inside the f-string counts too.
  EXPECT_EQ(facts.attributes_by_name.at("a"), set_of({"b"}));
  EXPECT_EQ(facts.attributes_by_name.at("self"), set_of({"repo"}));
  EXPECT_EQ(facts.attributes_by_name.at("user"), set_of({"name"}));
  // Every longer object is keyed by its source text, call parentheses and subscripts included.
  EXPECT_EQ(read_on(facts, "a.b"), set_of({"c"}));
  EXPECT_EQ(read_on(facts, "get_config()"), set_of({"timeout"}));
  EXPECT_EQ(read_on(facts, "self.repo"), set_of({"find"}));
  EXPECT_EQ(read_on(facts, "self.repo.find()"), set_of({"id"}));
  EXPECT_EQ(read_on(facts, "items[0]"), set_of({"size"}));
  // attribute_names holds only attributes read on objects that are not plain names, so b, repo and
  // name are absent.
  EXPECT_EQ(facts.attribute_names, set_of({"c", "timeout", "find", "id", "size"}));
  // A call's result is keyed by the last link of the called name, so find() on self.repo is keyed
  // find, which leaves two entries.
  EXPECT_EQ(facts.call_result_attributes.at("get_config"), set_of({"timeout"}));
  EXPECT_EQ(facts.call_result_attributes.at("find"), set_of({"id"}));
  EXPECT_EQ(facts.call_result_attributes.size(), 2u);
}

// A chain's objects are prefixes of its outermost one and the objects inside a call lie within
// it, so a long base is kept once however many links follow it; the texts outlive the source,
// and a copy of the facts has its own.
TEST(VisitorTest, ObjectTextsAreKeptOnceAcrossAChainAndTheCallsInsideIt) {
  // A 4000-character string literal as the base makes any per-object copy of the text show up in
  // kept_text_bytes.
  const std::string base = "\"" + std::string(4000, 's') + "\"";
  struct Case {
    std::string source;
    std::string outermost;  // the one text that holds every other object's
    std::vector<std::string> objects;
  };
  const std::vector<Case> cases = {
      {base + ".a.b.c\n", base + ".a.b", {base, base + ".a", base + ".a.b"}},
      {"f(" + base + ".a).b.c\n", "f(" + base + ".a).b", {base, "f(" + base + ".a)", "f(" + base + ".a).b"}},
      {"x.y.z\nq = x.y.w\n", "x.y", {"x.y"}},
  };
  for (const Case& test : cases) {
    SourceFacts facts = facts_of(test.source);
    EXPECT_EQ(facts.attributes_by_object.size(), test.objects.size()) << test.source;
    // Every object is a view into the outermost text, so the kept bytes equal its length. In the
    // third case both chains share x.y, and three bytes are kept.
    EXPECT_EQ(facts.attributes_by_object.kept_text_bytes(), test.outermost.size()) << test.source;
    // The original is reset after copying, so the reads below succeed only if the copy owns its
    // texts.
    const SourceFacts copy = facts;
    facts = SourceFacts();
    for (const std::string& object : test.objects) {
      // Only the last twelve characters are printed, since the objects hold the 4000-character
      // base.
      EXPECT_FALSE(read_on(copy, object).empty()) << object.substr(object.size() > 12 ? object.size() - 12 : 0);
    }
  }
}

TEST(VisitorTest, NameCountsLeaveOutImportsAndStandAloneStrings) {
  SourceFacts facts = facts_of(
      "'''Module doc mentions hidden.'''\n"
      "import os\n"
      "from pkg import helper\n"
      "from __future__ import annotations\n"
      "def f(x):\n"
      "    \"\"\"Uses hidden.\"\"\"\n"
      "    f'{hidden}'\n"
      "    return helper(x) + os.sep + f'{x.y}'\n");
  // x counts 3: the parameter, the call argument and x.y inside the returned f-string. f counts
  // once, for its def name only.
  EXPECT_EQ(facts.name_counts.at("x"), 3u);
  EXPECT_EQ(facts.name_counts.at("y"), 1u);
  EXPECT_EQ(facts.name_counts.at("f"), 1u);
  EXPECT_EQ(facts.name_counts.at("helper"), 1u);
  EXPECT_EQ(facts.name_counts.at("os"), 1u);
  EXPECT_EQ(facts.name_counts.at("sep"), 1u);
  // annotations appears only in the __future__ import and is counted once, while pkg from the
  // other from-import is not counted.
  EXPECT_EQ(facts.name_counts.at("annotations"), 1u);
  // hidden appears only in docstrings and in an f-string standing alone as a statement, and none
  // of these are read.
  EXPECT_FALSE(facts.name_counts.contains("hidden"));
  EXPECT_FALSE(facts.name_counts.contains("pkg"));
  EXPECT_EQ(facts.attributes_by_name.at("x"), set_of({"y"}));
}

TEST(VisitorTest, ImportsReadAsWholeValuesAreThoseKeptOrHandedOn) {
  struct Case {
    const char* code;
    bool held;
  };
  // A bare module name that is handed on or kept counts: as an argument, a keyword value, an
  // assigned value, a return or yield value, a container item, a default or a lambda body. Reading
  // an attribute on it, using it as a keyword name, a test or a loop source, or rebinding it does
  // not count.
  const Case cases[] = {
      {"f(ops)\n", true},
      {"f(key=ops)\n", true},
      {"handler = ops\n", true},
      {"class C:\n    _ops = ops\n", true},
      {"def f():\n    return ops\n", true},
      {"def f():\n    yield ops\n", true},
      {"TABLE = [ops, 1]\n", true},
      {"TABLE = {'ops': ops}\n", true},
      {"def f(x=ops): pass\n", true},
      {"g = lambda: ops\n", true},
      {"ops.add(1)\n", false},
      {"x = ops.OpError\n", false},
      {"f(ops=1)\n", false},
      {"if ops: pass\n", false},
      {"for x in ops: pass\n", false},
      {"ops = 1\n", false},
      // A parameter or a local variable of the name is another value; a default is read outside.
      {"def f(ops): return g(ops)\n", false},
      {"def f():\n    ops = make()\n    return g(ops)\n", false},
      {"def outer(ops):\n    def inner():\n        return g(ops)\n", false},
      {"def f(ops=ops): pass\n", true},
      {"def f(x):\n    return g(ops)\n", true},
  };
  for (const Case& item : cases) {
    SourceFacts facts = facts_of(std::string("import ops\n") + item.code);
    EXPECT_EQ(facts.imports_read_as_values.contains("ops"), item.held) << item.code;
  }
  // `import a.b` binds `a`, and spells the module it imports `a.b`; names no import binds are not kept.
  SourceFacts dotted = facts_of("import a.b\nfrom p import q\nf(a.b, a.b.c, q, other, a)\n");
  // import a.b keeps both the bare a and the a.b spelling of the module. a.b.c is a path below the
  // module, and other is bound by no import.
  EXPECT_EQ(as_set(dotted.imports_read_as_values), set_of({"a.b", "q", "a"}));
}

TEST(VisitorTest, PathsThroughAnImportReadAsWholeValuesAndNamespacesRead) {
  SourceFacts facts = facts_of(
      "import a\n"
      "from p import q\n"
      "f(a.b.c, q.m, other.x, a.b.c.d(), q)\n"
      "x = q.n.__dict__.values()\n"
      "y = vars(a.e)\n"
      "def g(a):\n"
      "    return h(a.local)\n");
  // A path is kept when it starts at an imported name and is read whole: a.b.c and q.m as
  // arguments, q.n through its __dict__, and a.e through vars. a.b.c.d() is called, other.x starts
  // at no import, and a.local inside g starts at a parameter.
  EXPECT_EQ(as_set(facts.paths_read_as_values), set_of({"a.b.c", "q.m", "q.n", "a.e"}));
  // Only the bare q is read whole as a module.
  EXPECT_EQ(as_set(facts.imports_read_as_values), set_of({"q"}));
  // A module's namespace is the module.
  SourceFacts namespace_read = facts_of("import ops\nfor f in ops.__dict__.values(): pass\n");
  EXPECT_EQ(as_set(namespace_read.imports_read_as_values), set_of({"ops"}));
  // __doc__ is not the namespace, so reading it keeps nothing.
  EXPECT_TRUE(facts_of("import ops\nops.__doc__.strip()\n").imports_read_as_values.empty());
}

// A type written as a string is read as the same type written as code.
TEST(VisitorTest, NamesOfATypeWrittenAsAStringCountAsUses) {
  struct Case {
    const char* code;
    bool counted;
  };
  // Strings in type position are parsed as annotations. This covers generic arguments, nested
  // strings, Callable argument lists, the first Annotated argument, the first argument of cast,
  // and TypeVar bounds and constraints.
  const Case cases[] = {
      {"x: 'Order' = None\n", true},
      {"def f(a: 'Order'): pass\n", true},
      {"def f(a: 'Order' = None): pass\n", true},
      {"def f() -> 'Order': pass\n", true},
      {"def f(a: List['Order']): pass\n", true},
      {"def f(a: typing.Dict[str, 'Order']): pass\n", true},
      {"def f(a: 'Optional[Order]'): pass\n", true},
      {"def f(a: \"Dict[str, 'Order']\"): pass\n", true},
      {"def f(a: Callable[['Order'], None]): pass\n", true},
      {"def f(a: Annotated['Order', 'meta']): pass\n", true},
      {"class C:\n    items: List['Order']\n", true},
      {"cast('Sequence[Order]', x)\n", true},
      {"typing.cast('Order', x)\n", true},
      {"T = TypeVar('T', bound='Order')\n", true},
      {"T = TypeVar('T', 'Order', 'Other')\n", true},
      // Aliases at module and class level: their values are types outside any annotation.
      {"Orders = List['Order']\n", true},
      {"Orders = typing.Dict[str, 'List[Order]']\n", true},
      {"Orders = Optional[Callable[['Order'], None]]\n", true},
      {"Pair = Tuple[T, T]\nOrders = Pair['Order']\n", true},
      {"Orders: TypeAlias = 'List[Order]'\n", true},
      {"Orders: typing.TypeAlias = Wrapper['Order']\n", true},
      {"class C:\n    Orders = List['Order']\n", true},
      {"class C:\n    Orders: TypeAlias = 'Order'\n", true},
      {"Id = NewType('Id', 'Order')\n", true},
      {"Id = NewType('Id', List['Order'])\n", true},
      {"T = TypeVar('T', bound=List['Order'])\n", true},
      {"T = TypeVar('T', Dict[str, 'Order'], int)\n", true},
      // Values, not types.
      {"def f(a: Literal['Order']): pass\n", false},
      {"def f(a: typing.Literal['Order']): pass\n", false},
      {"def f(a: Optional[Literal['Order']]): pass\n", false},
      {"def f(a: Annotated[int, 'Order']): pass\n", false},
      {"def f(a: Annotated[int, Doc('Order')]): pass\n", false},
      {"def f(a='Order'): pass\n", false},
      {"cast(T, 'Order')\n", false},
      {"T = TypeVar('Order')\n", false},
      {"T = TypeVar('T', default='Order')\n", false},
      {"x = 'Order'\n", false},
      {"x = table['Order']\n", false},
      {"x = Wrapper['Order']\n", false},
      {"Id = NewType('Order', int)\n", false},
      {"Modes = Literal['Order']\n", false},
      {"Orders = List[Literal['Order']]\n", false},
      {"def f():\n    x = List['Order']\n", false},
      {"x = f(List['Order'])\n", false},
  };
  // Literal contents, Annotated metadata, defaults, the second argument of cast, a TypeVar's own
  // name or default, NewType's name, subscripts outside an alias, and alias-like assignments
  // inside functions or calls are values and count nothing.
  for (const Case& item : cases) {
    SourceFacts facts = facts_of(item.code);
    EXPECT_EQ(facts.name_counts.contains("Order"), item.counted) << item.code;
  }
  // Chains read their attributes as code does; numbers and constants name nothing.
  SourceFacts facts = facts_of("def f(a: 'pkg.models.Order | None', b: 'Tuple[int, 3.5]'): pass\n");
  // The parsed string yields a plain attribute chain, so pkg reads models and pkg.models reads
  // Order.
  EXPECT_EQ(facts.attributes_by_name.at("pkg"), set_of({"models"}));
  EXPECT_EQ(read_on(facts, "pkg.models"), set_of({"Order"}));
  EXPECT_TRUE(facts.attribute_names.contains("Order"));
  // Each name in the two string annotations counts exactly once.
  for (const char* name : {"pkg", "models", "Order", "Tuple", "int"}) EXPECT_EQ(facts.name_counts.at(name), 1u) << name;
  // None is a constant and 3.5 is a number, so neither yields a counted name.
  for (const char* name : {"None", "3", "5"}) EXPECT_FALSE(facts.name_counts.contains(name)) << name;
  // A chain's object texts grow with the square of its length: a long one reads on its first
  // objects only, and still counts every name.
  SourceFacts chain = facts_of("x: 'a.b.c.d.e.f.g.h.i.j' = None\n");
  // The chain has eight objects that are not plain names, a.b through a.b.c.d.e.f.g.h.i. Only the
  // first seven are kept, so a.b.c.d.e.f.g.h still reads i while the read of j is dropped.
  EXPECT_EQ(chain.attributes_by_object.size(), 7u);
  EXPECT_EQ(read_on(chain, "a.b.c.d.e.f.g.h"), set_of({"i"}));
  EXPECT_EQ(chain.name_counts.at("j"), 1u);
}

TEST(VisitorTest, DottedStringsKeepTextsSpelledAsPaths) {
  SourceFacts facts = facts_of(
      "a = 'pkg.mod.Name'\n"
      "b = 'pkg.mod'\n"
      "c = 'plain'\n"
      "d = '1.2.3'\n"
      "e = 'v1.2'\n"
      "f = '.hidden'\n"
      "g = 'a..b'\n"
      "h = 'trailing.'\n"
      "i = 'see pkg.mod'\n"
      "j = 'pkg.my-mod'\n"
      "log = logging.getLogger('pkg.logged')\n"
      "'doc.string'\n");
  // Only texts made of name-like segments joined by single dots are kept. A leading digit, an
  // empty segment, a space or a hyphen rules a text out, as does being a logger name or a
  // stand-alone string. Of the other texts, only plain is kept as a string literal.
  EXPECT_EQ(as_set(facts.dotted_strings), set_of({"pkg.mod.Name", "pkg.mod"}));
  EXPECT_EQ(as_set(facts.string_literals), set_of({"plain"}));
  // Longer than any module's path: data, whose every dot would cost a lookup.
  std::string long_path = "a";
  while (long_path.size() < 300) long_path += ".a";
  // The path grows by two characters from a until it reaches 301 characters in 151 segments, and
  // then it is dropped.
  EXPECT_TRUE(facts_of("x = '" + long_path + "'\n").dotted_strings.empty());
}

TEST(VisitorTest, EntryPointGroupsNameNoModule) {
  SourceFacts facts = facts_of(
      "GROUP = 'pkg.lexers'\n"
      "LOADED = 'pkg.loaded'\n"
      "def find():\n"
      "    yield from iter_entry_points(GROUP)\n"
      "    yield from entry_points(group='pkg.formatters')\n"
      "    yield from entry_points().select(group=\"pkg.styles\")\n"
      "    yield from pkg_resources.iter_entry_points('pkg.filters')\n"
      "    yield from iter_entry_points(name='pkg.named', group=other)\n"
      "    return import_module(LOADED), select('pkg.picked')\n");
  // pkg.lexers is dropped even though it is assigned as a plain string, because GROUP is passed as
  // a group, as are the other group arguments. pkg.loaded is an ordinary assigned string, and the
  // name= argument and the positional argument of a plain select are kept.
  EXPECT_EQ(as_set(facts.dotted_strings), set_of({"pkg.loaded", "pkg.named", "pkg.picked"}));
}

TEST(VisitorTest, ModuleNamespaceReadWholeOrByName) {
  struct Case {
    const char* source;
    bool whole;
  };
  // Reading the namespace whole means iterating it, looking up a computed key, handing it to exec,
  // unpacking it, or using a bare vars() or a bound locals().get at module level.
  const Case cases[] = {
      {"patterns = [x for x in globals().values() if x]\n", true},
      {"def f(kind):\n    return globals()['handle_' + kind]\n", true},
      {"def f(kind):\n    return globals().get(kind)\n", true},
      {"exec(code, globals())\n", true},
      {"for name in globals():\n    pass\n", true},
      {"table = dict(**globals())\n", true},
      {"namespace = vars()\n", true},
      {"fetch = map(locals().get, names)\n", true},
      {"def f(name, value):\n    globals()[name] = value\n", false},
      {"def f(value):\n    globals().update(x=value)\n    del globals()['x']\n", false},
      {"def f(name):\n    return name in globals()\n", false},
      {"def f():\n    return globals()['helper'], globals().get('other')\n", false},
      {"def f():\n    return vars(), locals()\n", false},
      {"class Table:\n    entries = vars()\n", false},
      {"names = lambda: vars()\n", false},
      {"print(vars(settings))\n", false},
      // An import reads only where the module sits from the namespace it is handed.
      {"def load(name):\n    return __import__(name, globals(), locals(), [])\n", false},
      {"mod = importlib.__import__('json', globals=globals(), locals=locals())\n", false},
      {"mod = builtins_import(name, globals())\n", true},
      {"mod = __import__(name, fromlist=[], globals=vars())\n", false},
  };
  // Stores, deletes, membership tests and literal keys are not whole reads, and neither are vars()
  // or locals() inside a function, class body or lambda, or vars with an argument. __import__ and
  // importlib.__import__ take the namespace only to place the import, unlike any other callee such
  // as builtins_import.
  for (const Case& each : cases) EXPECT_EQ(facts_of(each.source).reads_own_namespace, each.whole) << each.source;
  // A key the code spells is a use of that name.
  SourceFacts facts = facts_of("def f():\n    return globals()['helper'], globals().pop('other', None)\n");
  // The literal keys helper and other each count once as names.
  EXPECT_EQ(facts.name_counts.at("helper"), 1u);
  EXPECT_EQ(facts.name_counts.at("other"), 1u);
}

TEST(VisitorTest, StringLiteralsKeepNonEmptyContentsOfExpressionStrings) {
  SourceFacts facts = facts_of(
      "'docstring'\n"
      "x = 'plain'\n"
      "y = ''\n"
      "z = f'head{value}tail'\n"
      "w = 'part' 'other'\n"
      "call('arg', key=\"kw\")\n");
  // The module docstring and the empty string are left out. The kept texts are plain, the
  // f-string's head, and the call's positional and keyword strings.
  EXPECT_EQ(as_set(facts.string_literals), set_of({"plain", "head", "arg", "kw"}));
}

// Only a literal that could be a name is ever looked up; prose and paths are left out.
TEST(VisitorTest, StringLiteralsKeepOnlyTextsThatCouldBeNames) {
  SourceFacts facts = facts_of(
      "a = 'two words'\n"
      "b = 'dotted.name'\n"
      "c = 'snake_case9'\n"
      "d = '\xE5\x90\x8D\xE5\x89\x8D'\n"
      "e = 'a-b'\n"
      "f = '''Usage:\n    run it\n'''\n");
  // Texts with spaces, dots, hyphens or line breaks are dropped, while letters, digits and
  // underscores are kept, non-ASCII text included.
  EXPECT_EQ(as_set(facts.string_literals), set_of({"snake_case9", "\xE5\x90\x8D\xE5\x89\x8D"}));
}

TEST(VisitorTest, CommentSpansInDocumentOrder) {
  SourceFacts facts = facts_of(
      "# one\n"
      "def f():  # two\n"
      "    pass\n"
      "    # three\n");
  // A trailing comment after code gets its own span on its own line.
  EXPECT_EQ(facts.comment_spans, (std::vector<LineSpan>{{1, 1}, {2, 2}, {4, 4}}));
}

TEST(VisitorTest, TypedAssignmentsRecordDeclaredOrConstructedTypes) {
  SourceFacts facts = facts_of(
      "count: int = 0\n"
      "client = http.Client()\n"
      "plain = make()\n"
      "accent = \xC3\x89tat()\n"
      "def f(self):\n"
      "    x: int = 1\n"
      "    self.client = http.Client()\n"
      "    self.mod = factory.make()\n"
      "    self.items: list[str] = []\n"
      "class C:\n"
      "    inside: str = ''\n");
  // Each variable records either its declared annotation or the last link of the class it
  // constructs, such as Client from http.Client. make() is not a constructor and the class-body
  // annotation is not recorded, but function locals such as x are.
  const auto& variables = facts.annotations.variable_types;
  EXPECT_EQ(variables.at("count"), "int");
  EXPECT_EQ(variables.at("client"), "Client");
  EXPECT_EQ(variables.at("x"), "int");
  EXPECT_EQ(variables.at("accent"), "\xC3\x89tat");
  EXPECT_FALSE(variables.contains("plain"));
  EXPECT_FALSE(variables.contains("inside"));
  const auto& attributes = facts.annotations.attribute_types;
  // Attribute targets are keyed by their full text and follow the same rules, so factory.make()
  // records nothing.
  EXPECT_EQ(attributes.at("self.client"), "Client");
  EXPECT_EQ(attributes.at("self.items"), "list[str]");
  EXPECT_FALSE(attributes.contains("self.mod"));
}

// Only aliases of a loose or primitive type are kept: nothing reads the others.
TEST(VisitorTest, TypeAliasesAtModuleLevel) {
  SourceFacts facts = facts_of(
      "Alias = list[int]\n"
      "Either = int | str\n"
      "Number = float\n"
      "NotAlias = MyClass\n"
      "type Pair = tuple[int, int]\n"
      "def f():\n"
      "    Local = list[int]\n"
      "DOC = '''see [1] or | the table'''\n"
      "TABLE = {'a': [1]}\n"
      "Loose = dict[str, Any]\n");
  // These are kept with their names and lines: a subscripted builtin, a primitive, a type
  // statement and a dict with Any. The union, the class name, the function-local alias, the prose
  // string and the dict literal are not.
  EXPECT_EQ(facts.annotations.type_aliases, (std::vector<TypeAlias>{{"Alias", "list[int]", 1},
                                                                    {"Number", "float", 3},
                                                                    {"Pair", "tuple[int, int]", 5},
                                                                    {"Loose", "dict[str, Any]", 10}}));
}

TEST(VisitorTest, SignatureAnnotationsAreKeyedByBareFunctionName) {
  SourceFacts facts = facts_of(
      "def f(*args: int, b: str = 1, c: dict[str, int], d) -> None: pass\n"
      "class A:\n"
      "    def g(self, x: int) -> str: pass\n"
      "class B:\n"
      "    def g(self, x: float): pass\n");
  const auto& parameters = facts.annotations.parameter_annotations;
  // The key ignores the class, so B.g's x: float replaces A.g's x: int, which leaves three
  // entries. *args and the unannotated d add none.
  EXPECT_EQ(parameters.size(), 3u);
  EXPECT_EQ(parameters.at(NamePair{"f", "b"}), "str");
  EXPECT_EQ(parameters.at(NamePair{"f", "c"}), "dict[str, int]");
  EXPECT_EQ(parameters.at(NamePair{"g", "x"}), "float");
  EXPECT_EQ(facts.annotations.return_annotations.at("f"), "None");
  // B.g has no return annotation, so the str from A.g stays.
  EXPECT_EQ(facts.annotations.return_annotations.at("g"), "str");
}

TEST(VisitorTest, InstanceBindingsComeFromClassAnnotationsAndConstructorCalls) {
  SourceFacts facts = facts_of(
      "shared = Order()\n"
      "config: Settings = load()\n"
      "count: int = 0\n"
      "factory = make()\n"
      "def f(order: Order, n: int, maybe: Optional[Item] = None, *rest: Part):\n"
      "    local = models.Cart()\n"
      "    order = Replacement()\n"
      "    class Inner:\n"
      "        hidden = Thing()\n"
      "    def g():\n"
      "        other: 'Parcel' = build()\n"
      "class C:\n"
      "    attr = Widget()\n"
      "    def m(self, order: Invoice):\n"
      "        self.part = Part()\n");
  // Module-level bindings come from constructor calls or from non-primitive annotations, so count:
  // int and factory = make() add nothing.
  TextMap<std::string> expected_file{{"shared", "Order"}, {"config", "Settings"}};
  EXPECT_EQ(facts.file_instance_bindings, expected_file);
  // Inside functions, a later constructor replaces a parameter's annotation, and Optional is
  // unwrapped to Item. int and the starred rest add nothing, and the class bodies and self.part
  // are ignored. The string annotation in nested g binds Parcel under g.
  std::unordered_map<NamePair, std::string, NamePairHash> expected_local{
      {{"f", "order"}, "Replacement"}, {{"f", "maybe"}, "Item"}, {{"f", "local"}, "Cart"},
             {{"g", "other"}, "Parcel"}, {{"m", "order"}, "Invoice"}};
  EXPECT_EQ(facts.function_instance_bindings, expected_local);
}

TEST(VisitorTest, SyntaxErrorsStillYieldFacts) {
  SourceFacts facts = facts_of("def broken(:\n    pass\nimport os\nx = 1\n");
  // The parser recovers past the broken def, so the import and the later assignment are still
  // seen.
  ASSERT_EQ(facts.imports.size(), 1u);
  EXPECT_EQ(facts.imports[0].module, "os");
  EXPECT_TRUE(facts.top_level_kinds.contains("x"));
}

}  // namespace
}  // namespace ravlet
