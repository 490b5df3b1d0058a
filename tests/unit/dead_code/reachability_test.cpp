/*
 * Runs the main dead-code pass end to end: each test gives DeadCodeScan a small Python project,
 * runs detection with the default or an adjusted DeadCode, and compares "module symbol kind
 * confidence line" lines. The cases fix the confidence tiers: High for an unused symbol of a
 * module that another module imports by name, Medium when importers only take the module whole,
 * and Low when nothing outside tests imports it. Table-driven tests share one library, add one
 * reader file per case and keep only one module's findings.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dead_code_scan.h"
#include "pilk/dead_code/settings.h"

namespace ravlet {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::DeadCodeScan;
using testing::PythonTree;

// named is imported by name, so its two unused symbols are High, while whole is only imported as a
// module, so anything is Medium. orphan has no importer and only_tests is imported only from
// tests/, and both end at Low, so a test importer counts for nothing.
TEST(ReachabilityTest, ConfidenceFollowsWhatImportersTake) {
  DeadCodeScan scan({
      {"pkg/named.py", "def used(): pass\ndef unused(): pass\nclass Unused: pass\n"},
      {"pkg/whole.py", "def anything(): pass\n"},
      {"pkg/orphan.py", "def lonely(): pass\n"},
      {"pkg/only_tests.py", "def helper(): pass\n"},
      {"pkg/app.py", "from pkg.named import used\nimport pkg.whole\nused()\n"},
      {"tests/test_app.py", "from pkg.only_tests import helper\nhelper()\n"},
  });
  EXPECT_THAT(scan.findings(), ElementsAre("pkg.named unused function High 2", "pkg.named Unused class High 3",
                                           "pkg.whole anything function Medium 1", "pkg.orphan lonely function Low 1",
                                           "pkg.only_tests helper function Low 1"));
}

// pkg.star is imported both with a star and as a whole module, and c is not reported at all, not
// even at the Medium a whole import alone gives.
TEST(ReachabilityTest, EveryImportStatementCountsAndAStarImportSilencesTheModule) {
  DeadCodeScan scan({
      {"pkg/lib.py", "def a(): pass\ndef b(): pass\n"},
      {"pkg/star.py", "def c(): pass\n"},
      {"pkg/one.py", "from pkg.lib import a\nfrom pkg.star import *\n"},
      {"pkg/two.py", "import pkg.star\n"},
  });
  EXPECT_THAT(scan.findings(), ElementsAre("pkg.lib b function High 2"));
}

TEST(ReachabilityTest, NamesReadThroughAPathOfSubmodulesAreUsed) {
  // top.pkg.errors is imported by name elsewhere, so what nothing uses is reported High; only its
  // findings are compared.
  const PythonTree::Sources library = {
      {"top/__init__.py", ""},
      {"top/pkg/__init__.py", "def helper(): pass\nclass Registry: pass\n"},
      {"top/pkg/errors.py", "class Named: pass\nclass Reached: pass\nclass Other: pass\n"},
      {"top/named.py", "from top.pkg.errors import Named\n"},
  };
  const std::vector<std::string> unreached = {"top.pkg.errors Reached class High 2",
                                              "top.pkg.errors Other class High 3"};
  const std::vector<std::string> reached = {"top.pkg.errors Other class High 3"};
  struct Case {
    const char* name;
    PythonTree::Sources reader;
    std::vector<std::string> findings;
  };
  // The reaching cases start from a name bound by an import (from, plain, aliased, dotted,
  // relative or inside a function) and pass only through packages and modules. The rest break that
  // chain with a function or class in the middle, a head bound or rebound by assignment, a call in
  // the path, or a reader under tests/.
  const Case cases[] = {
      {"from-imported package", {{"app.py", "from top import pkg\npkg.errors.Reached\n"}}, reached},
      {"top package", {{"app.py", "import top\ntop.pkg.errors.Reached()\n"}}, reached},
      {"aliased top package", {{"app.py", "import top as t\nt.pkg.errors.Reached\n"}}, reached},
      {"dotted import, deeper path", {{"app.py", "import top.pkg\ntop.pkg.errors.Reached\n"}}, reached},
      {"relative import", {{"top/app.py", "from . import pkg\npkg.errors.Reached\n"}}, reached},
      {"import in a function", {{"app.py", "def f():\n    from top import pkg\n    pkg.errors.Reached\n"}},
       reached},
      {"through a name that is no module", {{"app.py", "from top import pkg\npkg.helper.errors.Reached\n"}},
       unreached},
      {"through a class", {{"app.py", "from top.pkg import Registry\nRegistry.errors.Reached\n"}}, unreached},
      {"head bound by no import", {{"app.py", "pkg = load()\npkg.errors.Reached\n"}}, unreached},
      {"head rebound at module level",
       {{"app.py", "from top import pkg\npkg = pkg.helper()\npkg.errors.Reached\n"}},
       unreached},
      {"read through a call", {{"app.py", "from top import pkg\npkg.errors().Reached\n"}}, unreached},
      {"read only by a test", {{"tests/test_app.py", "from top import pkg\npkg.errors.Reached\n"}}, unreached},
  };
  for (const Case& c : cases) {
    PythonTree::Sources sources = library;
    sources.insert(sources.end(), c.reader.begin(), c.reader.end());
    std::vector<std::string> findings = DeadCodeScan(sources).findings();
    std::erase_if(findings, [](const std::string& line) { return !line.starts_with("top.pkg.errors "); });
    EXPECT_EQ(findings, c.findings) << c.name;
  }
}

// imported.py takes top.pkg.plain whole, which on its own would leave plain's names at Medium;
// both reached functions are used through the paths in app.py and are absent.
TEST(ReachabilityTest, APathUseNamesSymbolsButCountsNoImporter) {
  DeadCodeScan scan({
      {"top/__init__.py", ""},
      {"top/pkg/__init__.py", ""},
      {"top/pkg/only_paths.py", "def reached(): pass\ndef other(): pass\n"},
      {"top/pkg/plain.py", "def reached(): pass\ndef other(): pass\n"},
      {"top/pkg/imported.py", "import top.pkg.plain\n"},
      {"app.py", "from top import pkg\npkg.only_paths.reached()\npkg.plain.reached()\n"},
  });
  // Nothing imports only_paths, so its names stay Low; plain's importer names nothing itself,
  // but the path names one of its symbols, as an importer's attribute read would.
  EXPECT_THAT(scan.findings(), ElementsAre("top.pkg.only_paths other function Low 2",
                                           "top.pkg.plain other function High 2"));
}

TEST(ReachabilityTest, StringsSpellingAPathKeepTheSymbolOrReachTheModule) {
  // pkg.lib is imported by name elsewhere, so what nothing uses is reported High; only its
  // findings are compared.
  const PythonTree::Sources library = {
      {"pkg/__init__.py", ""},
      {"pkg/lib.py", "class Named: pass\nclass Other: pass\n"},
      {"pkg/app.py", "from pkg.lib import something\n"},
  };
  const std::vector<std::string> untouched = {"pkg.lib Named class High 1", "pkg.lib Other class High 2"};
  struct Case {
    const char* name;
    PythonTree::Sources reader;
    std::vector<std::string> findings;
  };
  // A string that is exactly a symbol's dotted path, or a path into it, keeps that symbol. A
  // string equal to the module's path counts like a whole-module import, so both classes turn
  // Medium even though a second argument spells Named.
  const Case cases[] = {
      {"symbol's path", {{"pkg/conf.py", "HANDLER = {'()': 'pkg.lib.Named'}\n"}}, {"pkg.lib Other class High 2"}},
      {"path into the symbol", {{"pkg/conf.py", "patch('pkg.lib.Named.run')\n"}}, {"pkg.lib Other class High 2"}},
      {"module's path", {{"pkg/conf.py", "load('pkg.lib', 'Named')\n"}},
       {"pkg.lib Named class Medium 1", "pkg.lib Other class Medium 2"}},
      {"path of no module", {{"pkg/conf.py", "load('pkg.library.Named', 'pkg.Named', 'lib.Named')\n"}}, untouched},
      {"only a test's string", {{"tests/test_lib.py", "patch('pkg.lib.Named')\nload('pkg.lib')\n"}}, untouched},
      {"prose around the path", {{"pkg/conf.py", "log('see pkg.lib.Named')\n"}}, untouched},
  };
  for (const Case& c : cases) {
    PythonTree::Sources sources = library;
    sources.insert(sources.end(), c.reader.begin(), c.reader.end());
    std::vector<std::string> findings = DeadCodeScan(sources).findings();
    std::erase_if(findings, [](const std::string& line) { return !line.starts_with("pkg.lib "); });
    EXPECT_EQ(findings, c.findings) << c.name;
  }
  // A module that a string names but nothing imports is still no more than a candidate.
  DeadCodeScan unimported({{"pkg/__init__.py", ""}, {"pkg/lib.py", "class Named: pass\n"},
                           {"pkg/conf.py", "load('pkg.lib')\n"}});
  // No module imports pkg.lib here, so the string naming it does not lift Named above Low.
  EXPECT_THAT(unimported.findings(), ElementsAre("pkg.lib Named class Low 1"));
}

TEST(ReachabilityTest, EntryModulesYieldNothing) {
  DeadCodeScan scan({
      {"pkg/__main__.py", "def run(): pass\n"},
      {"pkg/script.py", "def run(): pass\n"},
      {"pkg/migrations/0001_initial.py", "def forwards(): pass\n"},
      {"pkg/conftest.py", "def fixture_helper(): pass\n"},
      {"pkg/lib.py", "def run(): pass\n"},
  });
  DeadCode config;
  config.pyproject_entry_modules = {"pkg.script"};
  EXPECT_THAT(scan.findings(config), ElementsAre("pkg.lib run function Low 1"));
  config.entry_points = {"**/lib.py"};
  EXPECT_THAT(scan.findings(config), IsEmpty());
}

TEST(ReachabilityTest, NamesThatCountAsUsed) {
  DeadCodeScan scan({
      {"pkg/lib.py",
       "__all__ = ['listed']\n"
       "def listed(): pass\n"
       "def called_here(): pass\n"
       "called_here()\n"
       "def _private(): pass\n"
       "def test_thing(): pass\n"
       "def main(): pass\n"
       "def setup(): pass\n"
       "def register(): pass\n"
       "def dynamic(): pass\n"
       "def imported(): pass\n"
       "def dead(): pass\n"},
      {"pkg/app.py", "from pkg.lib import imported\n"},
  });
  EXPECT_THAT(scan.findings(), ElementsAre("pkg.lib dynamic function High 10", "pkg.lib dead function High 12"));
  DeadCode config;
  config.entrypoint_names = {"dynamic"};
  EXPECT_THAT(scan.findings(config), ElementsAre("pkg.lib dead function High 12"));
}

// route, memoize and register_job keep their functions; property, lru_cache and dataclass do not.
TEST(ReachabilityTest, DecoratorsDecide) {
  DeadCodeScan scan({
      {"pkg/lib.py",
       "@app.route('/')\n"
       "def view(): pass\n"
       "@memoize\n"
       "def cached(): pass\n"
       "@register_job\n"
       "def job(): pass\n"
       "@property\n"
       "def prop(): pass\n"
       "@functools.lru_cache(maxsize=None)\n"
       "def computed(): pass\n"
       "@dataclass\n"
       "class Record: pass\n"},
      {"pkg/app.py", "from pkg.lib import nothing_else\n"},
  });
  EXPECT_THAT(scan.findings(), ElementsAre("pkg.lib prop function High 8", "pkg.lib computed function High 10",
                                           "pkg.lib Record class High 12"));
  DeadCode config;
  // The configured name matches the last part of the dotted, called decorator, so computed drops
  // out.
  config.entrypoints = {"lru_cache"};
  EXPECT_THAT(scan.findings(config), ElementsAre("pkg.lib prop function High 8", "pkg.lib Record class High 12"));
}

// An AppConfig base, bare or dotted, makes a class an entry, and so does a base that is an entry
// class of the same file. Derived is kept although it comes before BaseConfig, while Elsewhere in
// another file is not kept until entrypoint_bases names BaseConfig.
TEST(ReachabilityTest, EntryBaseClassesAndTheirSubclassesInTheSameFile) {
  DeadCodeScan scan({
      {"pkg/apps.py",
       "class Derived(BaseConfig): pass\n"
       "class BaseConfig(AppConfig): pass\n"
       "class Dotted(django.apps.AppConfig): pass\n"
       "class Plain: pass\n"},
      {"pkg/other.py", "class Elsewhere(BaseConfig): pass\n"},
      {"pkg/app.py", "from pkg.apps import nothing\nfrom pkg.other import nothing\n"},
  });
  EXPECT_THAT(scan.findings(), ElementsAre("pkg.apps Plain class High 4", "pkg.other Elsewhere class High 1"));
  DeadCode config;
  config.entrypoint_bases = {"BaseConfig"};
  EXPECT_THAT(scan.findings(config), ElementsAre("pkg.apps Plain class High 4"));
}

TEST(ReachabilityTest, EntryClassesCountOnlyForClassesOfTheirOwnFile) {
  DeadCodeScan scan({
      {"pkg/apps.py", "class Cfg(AppConfig): pass\nclass Plain: pass\n"},
      {"pkg/other.py", "class Cfg: pass\n"},
  });
  EntryClassesByFile entries = collect_entry_names_by_file(scan.files(), {});
  const std::string& apps = scan.files().at(0).path;
  const std::string& other = scan.files().at(1).path;
  struct Case {
    const std::string& path;
    const char* name;
    SymbolKind kind;
    bool entry;
  };
  // Only the class kind of Cfg in apps.py is an entry. The same name as a function or variable,
  // another class of that file, or a class Cfg of another file is not.
  const Case cases[] = {
      {apps, "Cfg", SymbolKind::class_, true},      {apps, "Cfg", SymbolKind::function, false},
      {apps, "Cfg", SymbolKind::variable, false},   {apps, "Plain", SymbolKind::class_, false},
      {other, "Cfg", SymbolKind::class_, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_entry_name_in_file(entries, c.path, c.name, c.kind), c.entry)
        << c.path << " " << c.name << " " << symbol_kind_name(c.kind);
  }
  EXPECT_FALSE(entries.contains(other));  // a file without entry classes has no entry at all
}

// With only the variable switch on, LIMIT and second, a tuple-unpacking target, are High, while
// first is kept by app.py's import.
TEST(ReachabilityTest, VariablesOnlyOnRequest) {
  DeadCodeScan scan({
      {"pkg/lib.py", "LIMIT = 3\nfirst, second = pair()\n"},
      {"pkg/app.py", "from pkg.lib import first\n"},
  });
  EXPECT_THAT(scan.findings(), IsEmpty());
  EXPECT_THAT(scan.findings(testing::with_switches(false, false, false, true)),
              ElementsAre("pkg.lib LIMIT variable High 1", "pkg.lib second variable High 2"));
}

}  // namespace
}  // namespace ravlet
