/*
 * Checks which class attributes of scanned Python sources get reported as unused properties. A
 * table of cases gives each case a description, Python files by path and the expected findings.
 * Each finding is written as module, dotted class path with attribute, kind, confidence and the
 * line of the declaration. One test runs every case with a chosen set of switches and compares
 * findings of the property kind. Another test shows that a scan with default settings reports
 * none, even for an attribute nothing reads.
 */
#include <gtest/gtest.h>

#include "dead_code_scan.h"

namespace ravlet {
namespace {

using testing::DeadCodeScan;
using testing::with_switches;
const testing::PassCase kPropertyCases[] = {
    {"typed attributes nothing reads; private ones never",
     {{"pkg/a.py", "class Settings:\n    timeout: int = 3\n    _secret: str\n    plain = 5\n"}},
     {"pkg.a Settings.timeout property High 2"}},
    {"an attribute of a nested class is named with the classes around it",
     {{"pkg/a.py", "class Outer:\n    class Options:\n        depth: int = 1\n"}},
     {"pkg.a Outer.Options.depth property High 3"}},
    {"data classes, framework columns and model_config are left alone",
     {{"pkg/a.py",
       "@dataclass\nclass Point:\n    x: int\n"
       "class Color(enum.Enum):\n    red: int = 1\n"
       "class Row:\n    id: Mapped[int]\n    owner = relationship(User)\n    model_config = ConfigDict()\n"}},
     {}},
    {"attributes of a model class count only when the class shows a sign of use",
     {{"pkg/a.py", "class Idle(BaseModel):\n    a: int\nclass Used(BaseModel):\n    b: int\n"},
      {"pkg/use.py", "def f(u: Used):\n    return u.other\n"}},
     {"pkg.a Used.b property High 4"}},
    {"an attribute its own class reads through self is used",
     {{"pkg/a.py", "class Job:\n    retries: int = 3\n    def run(self):\n        return self.retries\n"}},
     {}},
    {"a receiver typed with the class or a base protects it, one typed with a subclass does not",
     {{"pkg/a.py",
       "class Base:\n    shared: int = 1\nclass Sub(Base):\n    own: int = 2\n    narrow: int = 3\n"
       "class Leaf(Sub): pass\n"},
      {"pkg/use.py", "def f(b: Base, l: Leaf):\n    return b.own, l.shared\n"}},
     {"pkg.a Base.shared property High 2", "pkg.a Sub.narrow property High 5"}},
    {"a name only one class declares is protected by any untyped or quoted use",
     {{"pkg/a.py", "class A:\n    quoted: int\n    read: int\n    dead: int\n"},
      {"pkg/use.py", "def f(x):\n    return getattr(x, 'quoted'), x.read\n"}},
     {"pkg.a A.dead property High 4"}},
    {"a name several classes declare is Low when read by name, so the report drops it",
     {{"pkg/a.py", "class A:\n    size: int\nclass B:\n    size: int\nclass C:\n    unread: int\nclass D:\n    unread: int\n"},
      {"pkg/use.py", "def f(x):\n    return x.size\n"}},
     {"pkg.a A.size property Low 2", "pkg.a B.size property Low 4", "pkg.a C.unread property High 6",
      "pkg.a D.unread property High 8"}},
    {"uses in tests and migrations do not count",
     {{"pkg/a.py", "class A:\n    tested: int\n    migrated: int\n"},
      {"tests/test_a.py", "def test(a):\n    a.tested\n"},
      {"pkg/migrations/0001.py", "def forwards(a):\n    a.migrated\n"}},
     {"pkg.a A.tested property High 2", "pkg.a A.migrated property High 3"}},
    {"an attribute read by bare name in its class body is no attribute read",
     {{"pkg/a.py", "class User:\n    validator = Validator()\n    name: str = Field(validators=[validator])\n"}},
     {"pkg.a User.validator property High 2", "pkg.a User.name property High 3"}},
};

TEST(UnusedPropertiesTest, Cases) {
  // Only the third switch is set; the last argument names the kind of finding each case is
  // compared on.
  testing::expect_pass_cases(kPropertyCases, with_switches(false, false, true), SymbolKind::property);
}

TEST(UnusedPropertiesTest, OffByDefault) {
  DeadCodeScan scan(testing::PythonTree::Sources{{"pkg/a.py", "class A:\n    dead: int\n"}});
  // Here `dead` is typed and read nowhere, the same shape the switched cases report as High; with
  // DeadCode{} at its defaults the property findings must still be empty.
  EXPECT_TRUE(scan.findings(DeadCode{}, SymbolKind::property).empty());
}

}  // namespace
}  // namespace ravlet
