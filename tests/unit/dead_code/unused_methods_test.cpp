/*
 * Checks the unused-method pass, switched on with with_switches(false, true, false), through one
 * case table and two single scans. Findings are filtered to the method kind, named Class.method
 * with the line of the def. The table fixes what protects a method: special and entry names, a
 * read on self or on a typed receiver, being an override, a whole string literal, an exported
 * class or its ancestors, a read in the class body itself, or a base the project does not define.
 * Bases such as object, ValueError, typing.Generic, Protocol or a project class protect nothing.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dead_code_scan.h"

namespace ravlet {
namespace {

using testing::DeadCodeScan;
using testing::with_switches;
// Every class here reads an attribute of self somewhere unless a case says otherwise, so that
// it shows a sign of use.
const testing::PassCase kMethodCases[] = {
    {"special and entry names are never reported; one underscore is no protection",
     {{"pkg/a.py",
       "class Live:\n"
       "    def __init__(self): self.x = 1\n"
       "    def __repr__(self): pass\n"
       "    def __(self): pass\n"
       "    def main(self): pass\n"
       "    def setup(self): pass\n"
       "    def _helper(self): pass\n"}},
     {"pkg.a Live._helper method High 7"}},
    {"a class without any sign of use is left to the main pass",
     {{"pkg/a.py", "class Quiet:\n    def a(self): pass\n    def b(self): return 1\n"}},
     {}},
    {"a name read on self in any class protects every method of that name",
     {{"pkg/a.py",
       "class Caller:\n"
       "    def run(self): self.go()\n"
       "class Target:\n"
       "    def __init__(self): self.x = 1\n"
       "    def go(self): pass\n"
       "    def stay(self): pass\n"}},
     {"pkg.a Caller.run method High 2", "pkg.a Target.stay method High 6"}},
    {"a typed receiver protects its class and subclasses only",
     {{"pkg/a.py",
       "class Base:\n"
       "    def __init__(self): self.v = 1\n"
       "    def ping(self): pass\n"
       "class Sub(Base):\n"
       "    def pong(self): pass\n"
       "class Other:\n"
       "    def __init__(self): self.v = 1\n"
       "    def ping(self): pass\n"
       "    def pong(self): pass\n"},
      {"pkg/use.py", "def use(b: Base):\n    b.ping()\n    b.pong()\n"}},
     {"pkg.a Other.ping method High 8", "pkg.a Other.pong method High 9"}},
    {"a method read through a subclass receiver is the one the subclass inherits",
     {{"pkg/a.py",
       "class Lexer:\n"
       "    def __init__(self): self.v = 1\n"
       "    def lex(self, text): pass\n"
       "    def unused(self): pass\n"
       "class JsLexer(Lexer): pass\n"
       "def run(js):\n"
       "    lexer = JsLexer()\n"
       "    return lexer.lex(js)\n"}},
     {"pkg.a Lexer.unused method High 4"}},
    {"an override is not reported, the overridden method is",
     {{"pkg/a.py",
       "class Base:\n"
       "    def __init__(self): self.v = 1\n"
       "    def hook(self): pass\n"
       "class Sub(Base):\n"
       "    def hook(self): pass\n"}},
     {"pkg.a Base.hook method High 3"}},
    {"a string literal protects a method looked up by name",
     {{"pkg/a.py",
       "class Live:\n"
       "    def __init__(self): self.v = 1\n"
       "    def dynamic(self): pass\n"
       "    def dead(self): pass\n"
       "def call(obj): return getattr(obj, 'dynamic')()\n"}},
     {"pkg.a Live.dead method High 4"}},
    {"classes exported through __all__ or a package init, and their ancestors, are left alone",
     {{"pkg/__init__.py", "from pkg.b import Imported, _Hidden\n"},
      {"pkg/a.py",
       "__all__ = ['Listed']\n"
       "class Root:\n"
       "    def __init__(self): self.v = 1\n"
       "    def root_only(self): pass\n"
       "class Listed(Root):\n"
       "    def listed_only(self): pass\n"},
      {"pkg/b.py",
       "class Imported:\n"
       "    def __init__(self): self.v = 1\n"
       "    def imported_only(self): pass\n"
       "class _Hidden:\n"
       "    def __init__(self): self.v = 1\n"
       "    def hidden_only(self): pass\n"}},
     {"pkg.b _Hidden.hidden_only method High 6"}},
    {"a method defined twice is examined once; same-named methods of two classes carry their own names and lines",
     {{"pkg/a.py",
       "class One:\n"
       "    def __init__(self): self.v = 1\n"
       "    def twice(self): pass\n"
       "    def twice(self, x): pass\n"
       "class Two:\n"
       "    def __init__(self): self.v = 1\n"
       "    def twice(self): pass\n"}},
     {"pkg.a One.twice method High 3", "pkg.a Two.twice method High 7"}},
    {"a call result typed by its function's return annotation protects the member",
     {{"pkg/a.py",
       "class Repo:\n"
       "    def __init__(self): self.v = 1\n"
       "    def find(self): pass\n"
       "    def drop(self): pass\n"
       "def make() -> Repo: ...\n"
       "def use(): return make().find\n"}},
     {"pkg.a Repo.drop method High 4"}},
    {"uses in ignored files do not count, uses in entry files do",
     {{"pkg/a.py",
       "class Live:\n"
       "    def __init__(self): self.v = 1\n"
       "    def from_tests(self): pass\n"
       "    def from_migration(self): pass\n"},
      {"tests/test_a.py", "def test(x): x.from_tests()\n"},
      {"pkg/migrations/0001.py", "def forwards(x): x.from_migration()\n"}},
     {"pkg.a Live.from_tests method High 3"}},
    {"a method the class body names is used: a property, a handler table, aliases, a decorator, a default",
     {{"pkg/a.py",
       "import functools\n"
       "class Node:\n"
       "    def __init__(self): self._v = 1\n"
       "    def _get_value(self): return self._v\n"
       "    def _set_value(self, v): self._v = v\n"
       "    value = property(_get_value, _set_value)\n"
       "    def save_int(self): pass\n"
       "    dispatch = {int: save_int}\n"
       "    def _print(self, mode): pass\n"
       "    print_png = functools.partialmethod(_print, 'png')\n"
       "    def _unimplemented(self): pass\n"
       "    get = post = _unimplemented\n"
       "    def _wrap(f): return f\n"
       "    @_wrap\n"
       "    def wrapped(self): pass\n"
       "    def fallback(self): pass\n"
       "    def takes(self, callback=fallback): pass\n"
       "    def in_branch(self): pass\n"
       "    if True:\n"
       "        branch = in_branch\n"
       "    def first_iterable(self): pass\n"
       "    names = [n for n in first_iterable.__name__]\n"
       "    def base_of_nested(self): pass\n"
       "    class Nested(base_of_nested): pass\n"}},
     {"pkg.a Node.wrapped method High 15", "pkg.a Node.takes method High 17"}},
    {"bare names that Python looks up outside the class body, and rebinding a name, are no use",
     {{"pkg/a.py",
       "class Node:\n"
       "    def __init__(self): self._v = 1\n"
       "    def in_method(self): return helper\n"
       "    def helper(self): pass\n"
       "    def in_lambda(self): pass\n"
       "    call = lambda self: in_lambda(self)\n"
       "    def in_comprehension(self): pass\n"
       "    table = [in_comprehension for _ in range(2)]\n"
       "    class Inner:\n"
       "        alias = in_nested_body\n"
       "    def in_nested_body(self): pass\n"
       "    def loop_target(self): pass\n"
       "    for loop_target in (): pass\n"
       "    @property\n"
       "    def size(self): return 1\n"
       "    @size.setter\n"
       "    def size(self, v): pass\n"
       "    def legacy(self): pass\n"
       "    legacy = staticmethod(legacy)\n"}},
     {"pkg.a Node.in_method method High 3", "pkg.a Node.helper method High 4",
      "pkg.a Node.in_lambda method High 5", "pkg.a Node.in_comprehension method High 7",
      "pkg.a Node.in_nested_body method High 11", "pkg.a Node.loop_target method High 12",
      "pkg.a Node.size method High 15", "pkg.a Node.legacy method High 18"}},
    {"only a whole string literal protects a method; a literal name prefix does not",
     {{"pkg/a.py",
       "class Visitor:\n"
       "    def __init__(self): self.v = 1\n"
       "    def visit(self, node):\n"
       "        return getattr(self, 'visit_' + type(node).__name__)(node)\n"
       "    def visit_Call(self, node): pass\n"
       "    def clean_name(self): pass\n"
       "    def _get_size(self): pass\n"
       "    def visitor_state(self): pass\n"
       "def check(form, field):\n"
       "    return getattr(form, 'clean_%s' % field)(), getattr(form, f'_get_{field}')\n"}},
     {"pkg.a Visitor.visit method High 3", "pkg.a Visitor.visit_Call method High 5",
      "pkg.a Visitor.clean_name method High 6", "pkg.a Visitor._get_size method High 7",
      "pkg.a Visitor.visitor_state method High 8"}},
    {"classes of one name share the method set of the last of them, so an earlier one's override is unseen",
     {{"pkg/base.py",
       "class Features:\n"
       "    def __init__(self): self.v = 1\n"
       "    def supports(self): pass\n"},
      {"pkg/one/features.py",
       "from pkg.base import Features\n"
       "class DatabaseFeatures(Features):\n"
       "    def supports(self): return self.v\n"},
      {"pkg/two/features.py",
       "class DatabaseFeatures:\n"
       "    def other(self): return self.v\n"}},
     {"pkg.base Features.supports method High 3", "pkg.one.features DatabaseFeatures.supports method High 3",
      "pkg.two.features DatabaseFeatures.other method High 2"}},
    {"a base the project does not define may call any method but a class-private one",
     {{"pkg/a.py",
       "import logging\n"
       "from html.parser import HTMLParser as Parser\n"
       "from vendored.providers import Provider\n"
       "class Audit(logging.Handler):\n"
       "    def emit(self, record): return self.level\n"
       "    def __drain(self): return self.level\n"
       "class Links(Parser):\n"
       "    def handle_starttag(self, tag): return self.v\n"
       "class Resolver(Provider[str, int]):\n"
       "    def identify(self, r): return self.v\n"
       "class Dynamic(make_base()):\n"
       "    def activate(self): return self.v\n"},
      {"pkg/b.py",
       "from pkg.a import Audit\n"
       "class Quiet(Audit):\n"
       "    def handle_error(self, record): return self.level\n"
       "class Typed(Generic[T], Quiet):\n"
       "    def typed_hook(self): return self.level\n"
       "class Via(Quiet[int]):\n"
       "    def via_hook(self): return self.level\n"}},
     {"pkg.a Audit.__drain method High 6"}},
    {"bases known to call nothing of a subclass leave its methods candidates",
     {{"pkg/a.py",
       "import typing\n"
       "class Plain(object):\n    def a(self): return self.v\n"
       "class Refused(ValueError):\n    def b(self): return self.args\n"
       "class Box(typing.Generic[T]):\n    def c(self): return self.v\n"
       "class Sized(Protocol):\n    def d(self): return self.v\n"
       "class Own:\n    def e(self): return self.v\n"
       "class Child(Own, metaclass=Meta):\n    def f(self): return self.v\n"}},
     {"pkg.a Plain.a method High 3", "pkg.a Refused.b method High 5", "pkg.a Box.c method High 7",
      "pkg.a Sized.d method High 9", "pkg.a Own.e method High 11", "pkg.a Child.f method High 13"}},
};

// Each case is scanned on its own. A receiver typed Base keeps Base.ping and Sub.pong but not
// Other's methods, and Lexer.lex is kept through a JsLexer receiver. Base.hook is reported while
// its override is not. Uses from tests/ count for nothing, but uses from migrations do. Two
// classes named DatabaseFeatures share the last one's method set, so pkg.one's override is
// reported. A name built from a literal prefix with +, % or an f-string protects nothing.
TEST(UnusedMethodsTest, Cases) { testing::expect_pass_cases(kMethodCases, with_switches(false, true, false), SymbolKind::method); }

// A name in entrypoint_names keeps a method just as it keeps a function in the main pass.
TEST(UnusedMethodsTest, ConfiguredEntryNamesAreNeverReported) {
  DeadCodeScan scan(testing::PythonTree::Sources{
      {"pkg/a.py", "class Live:\n    def __init__(self): self.v = 1\n    def handle(self): pass\n    def dead(self): pass\n"}});
  // The method switch must be on before the entry name can matter; config starts from
  // with_switches and then gains handle.
  DeadCode config = with_switches(false, true, false);
  config.entrypoint_names = {"handle"};
  EXPECT_EQ(scan.findings(config, SymbolKind::method), (std::vector<std::string>{"pkg.a Live.dead method High 4"}));
}

// Even a class that reads self.v yields no method finding under a default DeadCode, so the method
// pass starts switched off.
TEST(UnusedMethodsTest, OffByDefault) {
  DeadCodeScan scan(testing::PythonTree::Sources{{"pkg/a.py", "class Live:\n    def __init__(self): self.v = 1\n    def dead(self): pass\n"}});
  EXPECT_TRUE(scan.findings(DeadCode{}, SymbolKind::method).empty());
}

}  // namespace
}  // namespace ravlet
