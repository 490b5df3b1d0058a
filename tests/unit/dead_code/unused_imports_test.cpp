#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dead_code_scan.h"

namespace ravlet {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::DeadCodeScan;
using testing::with_switches;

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

}  // namespace
}  // namespace ravlet
