/*
 * Checks the class facts that facts_of gathers from a Python snippet: each test parses a few lines
 * and compares fields of the resulting ClassFacts with the values expected. Classes are listed in
 * source order, with a nested class after the one that encloses it. Most tests go through
 * only_class, which also checks that the snippet held exactly one class. The tests cover names and
 * lines, how bases are split, abstract marks, methods and stubs, typed attributes, self references
 * per method, and the names a class body reads.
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

// The count check is an EXPECT, not an ASSERT, so a wrong count is recorded and the test goes on
// to read the first class anyway.
const ClassFacts& only_class(const SourceFacts& facts) {
  EXPECT_EQ(facts.classes.size(), 1u);
  return facts.classes.front();
}

// The decorator does not move start_line. A subscripted base such as Generic[T] goes to
// other_bases without its subscript, and the metaclass keyword appears in neither list.
TEST(ClassFactsTest, NameLinesAndBasesAsWritten) {
  SourceFacts facts = facts_of(
      "@decorated\n"
      "class C(Base, mod.Mixin, Generic[T], metaclass=Meta):\n"
      "    def f(self): pass\n");
  const ClassFacts& c = only_class(facts);
  EXPECT_EQ(c.name, "C");
  EXPECT_EQ(c.start_line, 2u);  // the class line, not the decorator's
  EXPECT_EQ(c.end_line, 3u);
  EXPECT_EQ(c.bases, (Names{"Base", "mod.Mixin"}));
  EXPECT_EQ(c.other_bases, (Names{"Generic"}));
}

// A subscripted base keeps its dotted name in other_bases. A call, a starred argument or a double
// subscript gives an empty string instead, and keyword arguments add nothing.
TEST(ClassFactsTest, BasesThatAreNoPlainNames) {
  struct Case {
    const char* source;
    Names others;
  };
  const Case cases[] = {
      {"class C(Base): pass\n", {}},
      {"class C(typing.Generic[T], Base): pass\n", {"typing.Generic"}},
      {"class C(with_meta(Meta, Base)): pass\n", {""}},
      {"class C(*bases, **options): pass\n", {""}},
      {"class C(registry[key][0]): pass\n", {""}},
      {"class C(metaclass=Meta, total=False): pass\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(only_class(facts_of(c.source)).other_bases, c.others) << c.source;
}

// A class counts as abstract when a base is Protocol, ABC or ABCMeta, dotted or not, or when a
// method carries abstractmethod. ABCMeta passed as the metaclass keyword does not count, and
// neither does a base whose name merely contains ABC.
TEST(ClassFactsTest, AbstractMarks) {
  struct Case {
    const char* source;
    bool abstract;
  };
  const Case cases[] = {
      {"class P(typing.Protocol): pass\n", true},
      {"class A(abc.ABC): pass\n", true},
      {"class A(ABCMeta): pass\n", true},
      {"class M(metaclass=ABCMeta): pass\n", false},
      {"class N(MyABC): pass\n", false},
      {"class A:\n    @abc.abstractmethod\n    def f(self): pass\n", true},
      {"class A:\n    @abstractmethod\n    def f(self): ...\n", true},
      {"class A:\n    @property\n    def f(self): pass\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(only_class(facts_of(c.source)).is_abstract, c.abstract) << c.source;
}

// methods keeps every def of the class body in order, a repeated name included, but not the
// methods of a nested class. The expected stubs show which bodies qualify: pass after a docstring
// or after a comment placed outside the body, and raise NotImplementedError, dotted or not. A
// docstring alone, a comment inside the body, an ellipsis, another exception, and an
// abstractmethod whose body is pass are not stubs.
TEST(ClassFactsTest, MethodsInBodyOrderWithStubs) {
  SourceFacts facts = facts_of(
      "class C:\n"
      "    x = 1\n"
      "    def documented_pass(self):\n"
      "        \"\"\"Doc.\"\"\"\n"
      "        pass\n"
      "    def doc_only(self):\n"
      "        \"\"\"Doc.\"\"\"\n"
      "    def commented_pass(self):\n"
      "        \"\"\"Doc.\"\"\"\n"
      "        # not yet\n"
      "        pass\n"
      "    def leading_comment(self):\n"
      "        # the grammar puts this comment outside the body\n"
      "        pass\n"
      "    def ellipsis(self): ...\n"
      "    def raises(self): raise NotImplementedError(\"later\")\n"
      "    def raises_dotted(self): raise errors.NotImplementedError\n"
      "    def raises_other(self): raise ValueError\n"
      "    @abc.abstractmethod\n"
      "    def abstract(self): pass\n"
      "    @property\n"
      "    def value(self): pass\n"
      "    @value.setter\n"
      "    def value(self, v): pass\n"
      "    class Inner:\n"
      "        def inner(self): pass\n");
  // Uses at instead of only_class because this snippet holds two classes.
  const ClassFacts& c = facts.classes.at(0);
  EXPECT_EQ(c.methods, (Names{"documented_pass", "doc_only", "commented_pass", "leading_comment", "ellipsis", "raises",
                              "raises_dotted", "raises_other", "abstract", "value", "value"}));
  EXPECT_EQ(c.stub_methods, (Names{"documented_pass", "leading_comment", "raises", "raises_dotted", "value", "value"}));
  ASSERT_EQ(facts.classes.size(), 2u);
  EXPECT_EQ(facts.classes[1].name, "Inner");
  EXPECT_EQ(facts.classes[1].methods, (Names{"inner"}));
}

TEST(ClassFactsTest, TypedClassBodyAttributes) {
  struct Case {
    const char* statement;
    std::optional<ClassAttribute> attribute;
  };
  const Case cases[] = {
      {"x = 5", std::nullopt},
      {"x: int", ClassAttribute{"x", "int", std::nullopt, 2, true}},
      {"x = Column(Integer)", ClassAttribute{"x", "Column", "Column", 2}},
      {"x = models.CharField(max_length=3)", ClassAttribute{"x", "CharField", "CharField", 2}},
      {"x: Mapped[int] = mapped_column()", ClassAttribute{"x", "Mapped[int]", std::nullopt, 2, true}},
      {"x: \"Fwd\" = Build()", ClassAttribute{"x", "\"Fwd\"", "Build", 2, true}},
      {"x = factory.make()", std::nullopt},
      {"a, b = Pair()", std::nullopt},
      {"self.x: int = 1", std::nullopt},
      {"données: dict", ClassAttribute{"données", "dict", std::nullopt, 2, true}},
      {"x: dict[\n        str,\n        int]", ClassAttribute{"x", "dict[ str, int]", std::nullopt, 2, true}},
  };
  for (const Case& c : cases) {
    SourceFacts facts = facts_of(std::string("class C:\n    ") + c.statement + "\n");
    const std::vector<ClassAttribute>& attributes = only_class(facts).attributes;
    if (c.attribute) {
      ASSERT_EQ(attributes.size(), 1u) << c.statement;
      EXPECT_EQ(attributes[0], *c.attribute) << c.statement;
    } else {
      EXPECT_TRUE(attributes.empty()) << c.statement;
    }
  }
}

// Self attributes are gathered per method, including those inside f-strings, but not those in a
// nested def or a lambda. Only self.helper is called, so only it appears among the calls. The
// module-level run is no method, so it adds no entry to either class.
TEST(ClassFactsTest, MethodSelfReferencesGoToTheInnermostClass) {
  SourceFacts facts = facts_of(
      "class Outer:\n"
      "    def run(self):\n"
      "        self.helper()\n"
      "        print(self.count, f\"{self.label}\")\n"
      "        f\"{self.echoed!r}\"\n"
      "        def nested():\n"
      "            return self.hidden\n"
      "        callback = lambda: self.also_hidden\n"
      "    class Inner:\n"
      "        def run(self):\n"
      "            return self.inner_only\n"
      "def run(self):\n"
      "    return self.not_a_method\n");
  ASSERT_EQ(facts.classes.size(), 2u);
  const ClassFacts& outer = facts.classes[0];
  const ClassFacts& inner = facts.classes[1];
  EXPECT_EQ(outer.self_attributes_by_method.at("run"), (TextSet{"helper", "count", "label", "echoed"}));
  EXPECT_EQ(outer.self_calls_by_method.at("run"), (TextSet{"helper"}));
  EXPECT_EQ(outer.self_attributes_by_method.size(), 1u);
  EXPECT_EQ(inner.self_attributes_by_method.at("run"), (TextSet{"inner_only"}));
  EXPECT_TRUE(inner.self_calls_by_method.at("run").empty());

  // Every def gets its facts; only methods are marked as such.
  std::vector<bool> is_method;
  // The expected order is Outer.run, nested, Inner.run and then the module-level run. nested is
  // false even though it sits inside a method, and the lambda adds no entry.
  for (const FunctionFacts& function : facts.functions) is_method.push_back(function.is_method);
  EXPECT_EQ(is_method, (std::vector<bool>{true, false, true, false}));
}

// Only names that Python looks up in the class's namespace while it builds the class.
TEST(ClassFactsTest, BodyReadsAreTheNamesTheClassNamespaceLooksUp) {
  struct Case {
    const char* body;
    TextSet reads;
  };
  // The cases show what is left out: names the body itself assigns (x in property(x), b in a, b =
  // b, c), strings and f-string contents, lambda and method bodies, a nested class's body beyond
  // its bases and keywords, comprehension parts after the first iterable, and import, global and
  // del statements.
  const Case cases[] = {
      {"size = property(get_size, doc=text)", {"property", "get_size", "text"}},
      {"handler = registry.lookup(name).fallback", {"registry", "name"}},
      {"table = {'a': on_a, key: on_b}", {"on_a", "key", "on_b"}},
      {"total += step", {"step"}},
      {"size: Annotated = compute", {"compute"}},
      {"x = f'{hidden}' + 'also_hidden'", {}},
      {"x = property(x)", {"property"}},
      {"a, b = b, c", {"c"}},
      {"@decorate(option)\n    def method(self, a, b=default, *, c: Kind = other) -> Returned: return body_name",
       {"decorate", "option", "default", "other"}},
      {"@method.setter\n    def method(self, v): pass", {}},
      {"class Nested(Base, metaclass=Meta):\n        inner = nested_only", {"Base", "Meta"}},
      {"call = lambda self: in_lambda", {}},
      {"rows = [row(cell) for cell in cells if keep(cell)]", {"cells"}},
      {"pairs = {k: v for k, v in first for w in second}", {"first"}},
      {"if guard:\n        a = in_if\n    elif other_guard:\n        pass\n    else:\n        b = in_else", {"guard", "in_if", "other_guard", "in_else"}},
      {"for target in items:\n        c = in_loop", {"items", "in_loop"}},
      {"try:\n        d = in_try\n    except Error:\n        d = in_except\n    finally:\n        e = in_finally",
       {"in_try", "Error", "in_except", "in_finally"}},
      {"with opener(arg):\n        f = in_with", {"opener", "arg", "in_with"}},
      {"while running:\n        g = in_while", {"running", "in_while"}},
      {"match value:\n        case 1:\n            h = in_case", {"value", "in_case"}},
      {"import helper\n    from pkg import other\n    global shared\n    del leftover", {}},
  };
  for (const Case& c : cases) {
    SourceFacts facts = facts_of(std::string("class C:\n    ") + c.body + "\n");
    EXPECT_EQ(facts.classes.at(0).body_reads, c.reads) << c.body;
  }
}

// Each entry is the line of the def, not of its decorator, so the decorated second and its setter
// give 4 and 6.
TEST(ClassFactsTest, MethodLinesFollowTheMethods) {
  SourceFacts facts = facts_of(
      "class C:\n"
      "    def first(self): pass\n"
      "    @property\n"
      "    def second(self): pass\n"
      "    @second.setter\n"
      "    def second(self, v): pass\n");
  EXPECT_EQ(only_class(facts).method_lines, (std::vector<std::uint64_t>{2, 4, 6}));
}

// When two methods share a name, the later one's entry replaces the earlier: the setter's written
// takes the place of the getter's stored.
TEST(ClassFactsTest, LaterMethodOfTheSameNameReplacesTheEarlierMaps) {
  SourceFacts facts = facts_of(
      "class C:\n"
      "    @property\n"
      "    def value(self):\n"
      "        return self.stored\n"
      "    @value.setter\n"
      "    def value(self, v):\n"
      "        self.written = v\n");
  EXPECT_EQ(only_class(facts).self_attributes_by_method.at("value"), (TextSet{"written"}));
}

}  // namespace
}  // namespace ravlet
