#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "dead_code_scan.h"
#include "pilk/dead_code/member_usage.h"

namespace ravlet {
namespace {

MemberUsage analyze(const testing::PythonTree::Sources& sources) {
  testing::ParsedProject project(sources);
  return analyze_member_usage(project.files(), OutsideBindings());
}

// A (class, member) pair and whether the index counts it as referenced.
struct Ref {
  const char* class_name;
  const char* member;
  bool referenced;
};

template <std::size_t N, typename Query>
void expect_refs(const Ref (&refs)[N], Query&& referenced) {
  for (const Ref& ref : refs) EXPECT_EQ(referenced(ref), ref.referenced) << ref.class_name << "." << ref.member;
}

// Base <- Sub <- Leaf, Alpha and Beta, each declaring the members named: the index answers for
// the members a class declares, the only ones that can be found unused.
std::string models(std::initializer_list<std::string_view> members) {
  std::string declared = "    pass\n";
  for (std::string_view member : members) declared.append("    ").append(member).append(": int\n");
  return "class Base:\n    def ping(self): pass\n" + declared + "class Sub(Base):\n" + declared +
         "class Leaf(Sub):\n" + declared + "class Alpha:\n" + declared + "class Beta:\n" + declared;
}

TEST(MemberUsageTest, ReceiverTypingPerFile) {
  MemberUsage usage = analyze({
      {"pkg/models.py", models({"m_sub", "m_alpha", "m_beta", "m_base", "m_client", "m_elsewhere"})},
      {"pkg/typed.py",
       "from typing import Optional\n"
       "def f(maybe: Optional[Sub], items: list[Alpha], dotted: pkg.models.Beta, n: int):\n"
       "    maybe.m_sub\n"
       "    items.m_alpha\n"
       "    dotted.m_beta\n"
       "    n.m_untyped\n"
       "    built = Base()\n"
       "    built.m_base\n"
       "    self.client: Alpha = make()\n"
       "    self.client.m_client\n"},
      {"pkg/elsewhere.py", "def g(maybe):\n    maybe.m_elsewhere\n"},
  });
  const Ref refs[] = {
      {"Sub", "m_sub", true},     {"Leaf", "m_sub", true},   {"Base", "m_sub", false},
      {"Alpha", "m_alpha", true}, {"Beta", "m_beta", true},  {"Base", "m_base", true},
      {"Sub", "m_base", true},    {"Alpha", "m_client", true}, {"Sub", "m_elsewhere", false},
  };
  expect_refs(refs, [&](const Ref& ref) { return usage.is_member_referenced(ref.class_name, ref.member); });
  // A receiver that is no plain name counts its members by name as well, typed or not.
  for (const char* name : {"m_untyped", "m_elsewhere", "m_client"}) EXPECT_TRUE(usage.is_name_referenced(name)) << name;
  for (const char* name : {"m_sub", "m_alpha"}) EXPECT_FALSE(usage.is_name_referenced(name)) << name;
  for (const char* name : {"Sub", "Alpha", "Beta", "Base"}) EXPECT_TRUE(usage.is_live_class(name)) << name;
  EXPECT_FALSE(usage.is_live_class("Leaf"));
}

TEST(MemberUsageTest, ANameIsTypedByItsOwnFunctionElseByTheFunctionsAroundItElseByTheModule) {
  MemberUsage usage = analyze({
      {"pkg/models.py", models({"m_zeta", "m_alpha", "m_later", "m_shadow", "m_inner", "m_local", "m_both", "m_loop",
                                "m_with"})},
      {"pkg/use.py",
       "x = Beta()\n"
       "def zeta(x: Alpha): return x.m_zeta\n"
       "def alpha(x: Sub): return x.m_alpha\n"
       "def later(): return x.m_later\n"
       "def shadow(x): return x.m_shadow\n"
       "def outer(y: Alpha):\n    def inner(): return y.m_inner\n    return inner\n"
       "def local():\n    m = Sub()\n    return m.m_local\n"
       "def typed_here(n: Alpha): return n.m_both\n"
       "def untyped_there(n): return n.m_both\n"
       "def loop(items):\n    for x in items:\n        x.m_loop\n    with open() as x:\n        x.m_with\n"},
  });
  const Ref refs[] = {
      {"Alpha", "m_zeta", true},   {"Sub", "m_zeta", false},  {"Sub", "m_alpha", true},
      {"Alpha", "m_alpha", false}, {"Beta", "m_later", true}, {"Beta", "m_shadow", false},
      {"Alpha", "m_inner", true},  {"Sub", "m_local", true},  {"Alpha", "m_both", true},
      {"Beta", "m_loop", false},   {"Beta", "m_with", false},
  };
  expect_refs(refs, [&](const Ref& ref) { return usage.is_member_referenced(ref.class_name, ref.member); });
  // Read on a name no type reaches, in any function, a member counts by name.
  for (const char* name : {"m_shadow", "m_both", "m_loop", "m_with"}) EXPECT_TRUE(usage.is_name_referenced(name)) << name;
  for (const char* name : {"m_zeta", "m_alpha", "m_later", "m_inner", "m_local"}) {
    EXPECT_FALSE(usage.is_name_referenced(name)) << name;
  }
}

TEST(MemberUsageTest, ATypedReceiverUsesTheMethodsItsClassInherits) {
  MemberUsage usage = analyze({
      // Another class of one of the names, first in file order: either may be the receiver's.
      {"pkg/widgets.py", "class Diamond:\n    pass\n"},
      {"pkg/models.py",
       "class Base:\n    def ping(self): pass\n    def pong(self): pass\n    def own(self): pass\n"
       "class Middle(Base):\n    def pong(self): pass\n"
       "class Left(Base):\n    def ping(self): pass\n"
       "class Sub(Middle):\n    def own(self): pass\n"
       "class Diamond(Middle, Left): pass\n"},
      {"pkg/use.py", "def f(s: Sub, d: Diamond):\n    s.ping()\n    s.pong()\n    s.own()\n    d.ping()\n"},
  });
  // The nearest ancestors that define a method are the ones whose method may run; a method the
  // receiver's class defines itself reaches no ancestor.
  const Ref refs[] = {
      {"Base", "ping", true}, {"Middle", "pong", true}, {"Base", "pong", false},
      {"Base", "own", false}, {"Left", "ping", true},
  };
  expect_refs(refs, [&](const Ref& ref) { return usage.is_method_referenced(ref.class_name, ref.member); });
  EXPECT_FALSE(usage.is_member_referenced("Base", "ping"));
}

TEST(MemberUsageTest, CallResultsTypedOnlyByFunctionsOfTheSameFile) {
  MemberUsage usage = analyze({
      {"pkg/models.py",
       models({"m_local", "m_far"}) + "def make() -> Sub: ...\ndef local(): return make().m_local\n"},
      {"pkg/other.py", "from pkg.models import make\ndef far(): return make().m_far\n"},
  });
  EXPECT_TRUE(usage.is_member_referenced("Leaf", "m_local"));
  EXPECT_FALSE(usage.is_member_referenced("Sub", "m_far"));
  EXPECT_TRUE(usage.is_name_referenced("m_far"));
  EXPECT_TRUE(usage.is_live_class("Sub"));
}

TEST(MemberUsageTest, OverridesIncludingClassesThatAreTheirOwnAncestors) {
  MemberUsage usage = analyze({
      {"pkg/models.py",
       "class Base:\n    def ping(self): pass\n"
       "class Sub(Base):\n    def ping(self): pass\n    def own(self): pass\n"
       "class Loop(Loop):\n    def spin(self): pass\n"},
  });
  EXPECT_TRUE(usage.is_override("Sub", "ping"));
  EXPECT_FALSE(usage.is_override("Sub", "own"));
  EXPECT_FALSE(usage.is_override("Base", "ping"));
  EXPECT_TRUE(usage.is_override("Loop", "spin"));
}

TEST(MemberUsageTest, ExportedClassesAndTheirAncestors) {
  MemberUsage usage = analyze({
      {"pkg/__init__.py",
       "from typing import TYPE_CHECKING\n"
       "from pkg.models import Sub, _Private\n"
       "if TYPE_CHECKING:\n"
       "    from pkg.models import Alpha\n"
       "def lazy():\n"
       "    from pkg.models import Beta\n"},
      {"pkg/models.py", models({}) + "class _Private: pass\n"},
      {"pkg/listing.py", "__all__ = ['Leaf2', 'Gamma']\n"},
      {"pkg/more.py", "class Gamma: pass\n"},
  });
  for (const char* name : {"Sub", "Base", "Gamma"}) EXPECT_TRUE(usage.is_exported_class(name)) << name;
  for (const char* name : {"Leaf", "Alpha", "Beta", "_Private"}) EXPECT_FALSE(usage.is_exported_class(name)) << name;
}

// 10,000 classes, each deriving from the one before and exported with the last: every other one
// overrides `run`, and each is read through a receiver typed with it, for its own method, the
// one it inherits from the class before and `run`. Working it all out follows each link a few
// times, not once per class below it.
TEST(MemberUsageTest, ADeepChainCostsItsLinksNotTheirProduct) {
  constexpr int kDepth = 10000;
  std::string chain =
      fmt::format("__all__ = ['C{}']\nclass C0:\n    def m0(self): pass\n    def run(self): pass\n", kDepth - 1);
  std::string uses = "from pkg.chain import *\n";
  for (int level = 1; level < kDepth; ++level) {
    chain += fmt::format("class C{}(C{}):\n    def m{}(self): pass\n", level, level - 1, level);
    if (level % 2 == 0) chain += "    def run(self): pass\n";
    uses += fmt::format("def f{0}(x: C{0}):\n    return x.m{0}(), x.m{1}(), x.run()\n", level, level - 1);
  }
  MemberUsage usage = analyze({{"pkg/chain.py", chain}, {"pkg/use.py", uses}});
  EXPECT_LE(usage.hierarchy_steps, 10u * kDepth) << usage.hierarchy_steps;
  EXPECT_TRUE(usage.is_override("C2", "run"));
  EXPECT_FALSE(usage.is_override("C0", "run"));
  EXPECT_FALSE(usage.is_override("C5", "m5"));
  // A class's `run` runs for receivers typed with it and with the class below, which inherits it.
  for (const char* name : {"C2", "C4", "C9998"}) EXPECT_TRUE(usage.is_method_referenced(name, "run")) << name;
  EXPECT_TRUE(usage.is_method_referenced("C4", "m4"));
  EXPECT_TRUE(usage.is_method_referenced("C0", "m0"));
  for (const char* name : {"C0", "C5000", "C9999"}) EXPECT_TRUE(usage.is_exported_class(name)) << name;
}

TEST(MemberUsageTest, AttributeCountsLeaveOutPrivateFrameworkAndDataClassFields) {
  MemberUsage usage = analyze({
      {"pkg/models.py",
       "class A:\n    name: str\n    _hidden: int\n    id: Mapped[int]\n    model_config = ConfigDict()\n"
       "class B:\n    name: str\n    name: str\n"
       "@dataclass\nclass C:\n    name: str\n"
       "class D(Enum):\n    name: str\n"},
  });
  EXPECT_EQ(usage.attribute_counts, (TextMap<std::uint32_t>{{"name", 3}}));
}

}  // namespace
}  // namespace ravlet
