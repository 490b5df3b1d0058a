/*
 * Checks the unused-import pass, switched on with with_switches(true, false, false). A finding
 * names the bound name, which is the alias when there is one, with the line of its statement. The
 * first two tests compare every finding, so the main pass's lines show too. The tables go through
 * expect_pass_cases and keep import findings only.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dead_code_scan.h"

namespace ravlet {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::DeadCodeScan;
using testing::with_switches;

// Only module-level imports are judged, so sys inside f is not reported. TYPE_CHECKING is used by
// the if, and neither the names under it nor the star import are reported. listed is kept by
// __all__ and defaultdict by f. f itself is Low because nothing imports pkg.lib.
TEST(UnusedImportsTest, ModuleLevelImportsJudgedByTheirBoundName) {
  DeadCodeScan scan(testing::PythonTree::Sources{
      {"pkg/lib.py",
       "import os\n"
       "import os.path\n"
       "import json as j\n"
       "from collections import OrderedDict as OD, defaultdict\n"
       "from typing import TYPE_CHECKING\n"
       "from .sibling import *\n"
       "import listed\n"
       "__all__ = ['listed']\n"
       "if TYPE_CHECKING:\n"
       "    from pkg.models import Model\n"
       "def f():\n"
       "    import sys\n"
       "    return json, defaultdict()\n"},
  });
  // `os` is bound twice and used by neither statement; `json` is used only without its alias.
  EXPECT_THAT(scan.findings(with_switches(true, false, false)),
              ElementsAre("pkg.lib f function Low 11", "pkg.lib os import High 1", "pkg.lib os import High 2",
                          "pkg.lib j import High 3", "pkg.lib OD import High 4"));
}

// The package init, the migrations file and the test file are not examined for imports, while
// __main__.py is, though as an entry module it reports nothing else. thing is a variable, so the
// default scan, with imports off, finds nothing.
TEST(UnusedImportsTest, WhichFilesAreExamined) {
  DeadCodeScan scan({
      {"pkg/__init__.py", "from pkg.lib import thing\n"},
      {"pkg/__main__.py", "import sys\n"},
      {"pkg/migrations/0001.py", "import sys\n"},
      {"tests/test_lib.py", "import sys\n"},
      {"pkg/lib.py", "import sys\nthing = 1\n"},
  });
  EXPECT_THAT(scan.findings(with_switches(true, false, false)),
              ElementsAre("pkg.__main__ sys import High 1", "pkg.lib sys import High 1"));
  EXPECT_THAT(scan.findings(), IsEmpty());
}

// What another module takes from a module keeps the import there, used by the taker or not.
const testing::PassCase kReExportCases[] = {
    {"named, relative, aliased and through a chain of modules",
     {{"pkg/__init__.py", ""},
      {"pkg/core.py", "from lib import a, b, c, d\nfrom lib import e as alias\nimport os\n"},
      {"pkg/one.py", "from pkg.core import a\nfrom .core import b\nfrom pkg.core import alias as renamed\n"},
      {"pkg/two.py", "from pkg.one import a\na()\n"}},
     {"pkg.core c import High 1", "pkg.core d import High 1", "pkg.core os import High 3",
      "pkg.one b import High 2", "pkg.one renamed import High 3"}},
    {"the module read as an object and through a path of submodules",
     {{"pkg/__init__.py", ""},
      {"pkg/core.py", "from lib import a, b, c\n"},
      {"pkg/one.py", "from pkg import core\nimport pkg.core\ndef f():\n    return core.a, pkg.core.b\n"}},
     {"pkg.core c import High 1"}},
    {"a star import takes public names unless __all__ lists others",
     {{"pkg/__init__.py", ""},
      {"pkg/open.py", "from lib import a, _b\n"},
      {"pkg/listed.py", "from lib import a, c\n__all__ = ['a']\n"},
      {"pkg/user.py", "from pkg.open import *\nfrom pkg.listed import *\n"}},
     {"pkg.open _b import High 1", "pkg.listed c import High 1"}},
    {"an importer under tests keeps nothing, one in an entry module does",
     {{"pkg/__init__.py", ""},
      {"pkg/core.py", "from lib import a, b\n"},
      {"tests/test_core.py", "from pkg.core import a\n"},
      {"pkg/migrations/0001.py", "from pkg.core import b\n"}},
     {"pkg.core a import High 1"}},
};

// core keeps a, b and e because one.py takes them by name, relatively and under the alias. one's b
// and renamed are reported because two.py takes only a. A module read as an object, or through a
// submodule path, keeps just the names read.
TEST(UnusedImportsTest, NamesOtherModulesImport) {
  testing::expect_pass_cases(kReExportCases, with_switches(true, false, false), SymbolKind::import);
}

// Imports that type checkers read: a stub's exports and the names of type comments.
const testing::PassCase kTypingCases[] = {
    {"a stub exports what it imports as itself",
     {{"pkg/__init__.py", ""},
      {"pkg/shapes.pyi",
       "from typing import Any as Any, Optional\nimport os as os\nimport sys\nimport os.path as path\n"
       "from lib import a as b\n"}},
     {"pkg.shapes.pyi Optional import High 1", "pkg.shapes.pyi sys import High 3", "pkg.shapes.pyi path import High 4",
      "pkg.shapes.pyi b import High 5"}},
    {"a package's init stub exports by the same rules, and a submodule of its package",
     {{"pkg/__init__.py", ""},
      {"pkg/__init__.pyi", "from .core import a\nimport os\nfrom . import core\nfrom . import core as c\n"
                           "from .core import b as b\n"},
      {"pkg/core.py", "a = 1\nb = 2\n"}},
     {"pkg.__init__.pyi a import High 1", "pkg.__init__.pyi os import High 2", "pkg.__init__.pyi c import High 4"}},
    {"outside a stub, importing a name as itself exports nothing",
     {{"pkg/__init__.py", ""}, {"pkg/core.py", "from lib import a as a\n"}},
     {"pkg.core a import High 1"}},
    {"names of type comments are used; an ignore comment and a comment after the type name nothing",
     {{"pkg/__init__.py", ""},
      {"pkg/core.py",
       "from typing import Dict, List\nfrom lib import Item, Other, Ignored\nimport np\n"
       "x = []  # type: List[Item]  # Other\n"
       "def f(a):\n    #type:(np.ndarray) -> None\n    return a\n"
       "y = f(1)  # type: ignore[Ignored]\n"}},
     {"pkg.core Dict import High 1", "pkg.core Other import High 2", "pkg.core Ignored import High 2"}},
};

// A stub's module keeps its .pyi suffix in the finding, and importing a name as itself exports it
// only in a stub. In an init stub, a submodule of the package imported under its own name is
// exported, but not under another name. A type comment counts with or without a space after the
// hash.
TEST(UnusedImportsTest, ImportsTypeCheckersRead) {
  testing::expect_pass_cases(kTypingCases, with_switches(true, false, false), SymbolKind::import);
}

}  // namespace
}  // namespace ravlet
