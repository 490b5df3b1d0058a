#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "graph_support/python_tree.h"
#include "platform/paths.h"
#include "profiles/path_probes.h"
#include "profiles/import_record.h"
#include "profiles/python/module_semantics.h"
#include "profiles/registry.h"

namespace ravlet {
namespace {

using testing::InsideFolder;
using testing::PythonTree;

const ModuleSemantics& python() { return profile_for(Language::Python).module_semantics; }

TEST(RelativeImports, ResolveAgainstThePackage) {
  struct Case {
    const char* text;
    const char* package;
    const char* expected;
  };
  const Case cases[] = {
      {".x", "a.b", "a.b.x"},
      {"..x.y", "a.b", "a.x.y"},
      {".", "a.b", "a.b"},
      {"..", "a.b", "a"},
      // More dots than levels: only the text after the dots is left.
      {"...x", "a.b", "x"},
      {"....x", "a.b", "x"},
      // A top-level module that is no package has the empty package.
      {".", "", ""},
      {".x", "", "x"},
      {"os.path", "a.b", "os.path"},
      {"", "a.b", ""},
  };
  for (const Case& c : cases) {
    ImportRecord record;
    record.module = c.text;
    EXPECT_EQ(python().resolve_import(record, c.package), c.expected) << c.text << " in " << c.package;
  }
}

TEST(ModuleNames, FromPathAndRoot) {
  struct Case {
    const char* path;
    const char* root;
    const char* expected;
  };
  const Case cases[] = {
      {"/repo/src/pkg/sub/__init__.py", "/repo/src", "pkg.sub"},
      {"/repo/src/pkg/mod.py", "/repo/src", "pkg.mod"},
      {"/repo/src/top.py", "/repo/src", "top"},
      {"./pkg/mod.py", ".", "pkg.mod"},
      {"./src/pkg/mod.py", "./src", "pkg.mod"},
      // Only ".py" is stripped, so a stub never collides with its module.
      {"/repo/pkg/mod.pyi", "/repo", "pkg.mod.pyi"},
      {"/repo/pkg/__init__.pyi", "/repo", "pkg.__init__.pyi"},
      // The root is compared by components, not as text; the root separator is a component too.
      {"/repo/srcx/mod.py", "/repo/src", "/.repo.srcx.mod"},
      // Outside the root the whole path counts, a leading "." included.
      {"./lib/mod.py", "./src", "..lib.mod"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(python().module_name_for_path(c.path, c.root), c.expected) << c.path << " under " << c.root;
  }
}

TEST(ModuleSemanticsTexts, PackagesQualifyAndInitFiles) {
  EXPECT_EQ(python().package_of_module("pkg", true), "pkg");
  EXPECT_EQ(python().package_of_module("pkg.mod", false), "pkg");
  EXPECT_EQ(python().package_of_module("top", false), "");
  EXPECT_EQ(python().qualify("pkg", "a"), "pkg.a");
  EXPECT_EQ(python().qualify("", "x"), ".x");
  EXPECT_EQ(python().owned_name("a/b.py", "a", "b"), "b");

  struct Case {
    const char* path;
    bool expected;
  };
  const Case init_cases[] = {
      {"pkg/__init__.py", true}, {"__init__.py", true}, {"pkg/__init__.pyi", false}, {"pkg/__INIT__.py", false},
      {"pkg/mod.py", false},     {".", false},          {"pkg/..", false},           {"/", false},
  };
  for (const Case& c : init_cases) EXPECT_EQ(python().is_package_init(c.path), c.expected) << c.path;
}

TEST(SourceRoots, ProjectMarkersAndSrcLayout) {
  PythonTree tree;  // holds pyproject.toml
  tree.write("src/pkg/__init__.py", "");
  tree.write("src/pkg/mod.py", "");
  tree.write("tests/test_mod.py", "");
  EXPECT_EQ(python().source_roots(tree.path("src/pkg/mod.py")), tree.path("src"));
  EXPECT_EQ(python().source_roots(tree.path("tests/test_mod.py")), tree.root());
  EXPECT_EQ(python().source_roots(tree.path("top.py")), tree.root());
}

TEST(SourceRoots, SrcMustBeADirectoryAndMarkersMayBeAnyEntry) {
  PythonTree tree(false);
  tree.make_directory("proj/setup.py");  // a directory still marks the project
  tree.write("proj/src", "");            // a file named src is no source folder
  tree.write("proj/pkg/mod.py", "");
  EXPECT_EQ(python().source_roots(tree.path("proj/pkg/mod.py")), tree.path("proj"));
}

// A marker in a package's folder is the package's, not a project's: the search goes on upward, and
// without a project above names start above the topmost package, as Python imports them.
TEST(SourceRoots, MarkersInPackageFoldersMarkNoProject) {
  struct Case {
    const char* file;
    const char* root;  // below the tree; "" for the tree itself
  };
  PythonTree tree;  // holds pyproject.toml
  for (const char* file : {"lib/__init__.py", "lib/setup.py", "lib/core/__init__.py", "lib/core/setup.py",
                           "lib/core/deep/__init__.py", "lib/core/deep/setup.cfg", "lib/core/plain/setup.py",
                           "lib/core/plain/mod.py", "lib/core/deep/mod.py", "lib/core/mod.py", "other/pyproject.toml",
                           "other/__init__.py", "other/mod.py", "tools/setup.py", "tools/run.py", "lib/mod.py"}) {
    tree.write(file, "");
  }
  const Case cases[] = {
      {"lib/core/mod.py", ""},                      // every marker on the way is a package's
      {"lib/core/deep/mod.py", ""},                 // any marker, at any depth
      {"lib/mod.py", ""},                           // the top package's own marker too
      {"other/mod.py", ""},                         // and a pyproject.toml in a package
      {"lib/core/plain/mod.py", "lib/core/plain"},  // a folder that is no package marks its project
      {"tools/run.py", "tools"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(python().source_roots(tree.path(c.file)), *c.root ? tree.path(c.root) : tree.root()) << c.file;
  }

  // With no project above, names start above the topmost package: numpy's own setup.py, and the
  // standard library's test/libregrtest/setup.py (the stop folder keeps what lies above the temp
  // folder out).
  struct Bare {
    std::vector<const char*> files;
    const char* file;
    const char* name;
  };
  const Bare bare_cases[] = {
      {{"grid/__init__.py", "grid/setup.py", "grid/core/__init__.py", "grid/core/setup.py", "grid/core/numeric.py"},
       "grid/core/numeric.py",
       "grid.core.numeric"},
      {{"grid/__init__.py", "grid/setup.py", "grid/numeric.py"}, "grid/numeric.py", "grid.numeric"},
      {{"test/__init__.py", "test/regr/__init__.py", "test/regr/setup.py", "test/regr/main.py"},
       "test/regr/main.py",
       "test.regr.main"},
      // A package that keeps a pyproject.toml is named from above it too; its project's own imports
      // of `pkg.a` find the module through its import base.
      {{"proj/__init__.py", "proj/pyproject.toml", "proj/main.py", "proj/pkg/__init__.py", "proj/pkg/a.py"},
       "proj/pkg/a.py",
       "proj.pkg.a"},
  };
  for (const Bare& c : bare_cases) {
    PythonTree bare(false);
    for (const char* file : c.files) bare.write(std::string("node_modules/") + file, "");
    const std::string file = bare.path(std::string("node_modules/") + c.file);
    const std::string root = python().source_roots(file);
    EXPECT_EQ(root, bare.path("node_modules")) << c.file;
    EXPECT_EQ(python().module_name_for_path(file, root), c.name) << c.file;
  }
}

// Packages nested deep, each with a setup.py: every folder's search climbs through the same
// ancestors, with paths as long as the depth. What the searches ask costs what the tree's paths
// hold, not their depth times that.
TEST(SourceRoots, ADeepNestingCostsWhatItsPathsHold) {
  constexpr int kDepth = 300;
  PythonTree tree(false);
  std::string folder = tree.path("node_modules");  // the stop folder keeps the temp folder's ancestors out
  std::vector<std::string> files;
  std::uint64_t tree_bytes = 0;
  for (int depth = 0; depth < kDepth; ++depth) {
    folder = platform::join_path(folder, "p");
    for (const char* name : {"__init__.py", "setup.py"}) {
      files.push_back(platform::join_path(folder, name));
      tree_bytes += files.back().size();
    }
  }
  std::filesystem::create_directories(folder);
  for (const std::string& file : files) std::ofstream{file};

  PathProbes probes;
  // One search per folder, as module naming asks.
  std::set<std::string> roots;
  for (std::size_t index = 0; index < files.size(); index += 2) roots.insert(python().source_roots(files[index], probes));
  EXPECT_EQ(roots, std::set<std::string>{tree.path("node_modules")});
  EXPECT_EQ(python().module_name_for_path(files[2], tree.path("node_modules")), "p.p");
  const PathProbeWork work = probes.work();
  EXPECT_LE(work.questions, 8u * files.size());
  EXPECT_LE(work.path_bytes, 8u * tree_bytes);
}

// Stop directories end the upward search, which also keeps these cases independent of whatever
// lies above the temp folder.
TEST(SourceRoots, StopDirectoriesAndThePackageFallback) {
  PythonTree tree(false);
  tree.write(".venv/lib/site-packages/pyproject.toml", "");
  tree.write(".venv/lib/site-packages/mod.py", "");
  EXPECT_EQ(python().source_roots(tree.path(".venv/lib/site-packages/mod.py")), tree.path(".venv/lib/site-packages"));

  tree.write("node_modules/proj/pkg/__init__.py", "");
  tree.write("node_modules/proj/pkg/sub/__init__.py", "");
  tree.write("node_modules/proj/pkg/sub/mod.py", "");
  tree.write("node_modules/proj/plain/mod.py", "");
  EXPECT_EQ(python().source_roots(tree.path("node_modules/proj/pkg/sub/mod.py")), tree.path("node_modules/proj"));
  EXPECT_EQ(python().source_roots(tree.path("node_modules/proj/plain/mod.py")), tree.path("node_modules/proj/plain"));

  // A marker inside a stop directory is never seen, not even from below it.
  tree.write(".git/pyproject.toml", "");
  tree.write(".git/hooks/tool.py", "");
  EXPECT_EQ(python().source_roots(tree.path(".git/hooks/tool.py")), tree.path(".git/hooks"));
}

// Where the search for what a file imports starts, when a test runner loads it or it runs there:
// its own folder unless that is a package, else the folder above the topmost package; a folder
// that keeps a pyproject.toml is its own (its project runs from there; a setup.py is no such sign).
TEST(ImportBases, TheFirstFolderUpThatIsNoPackageOrRunsAProject) {
  struct Case {
    const char* folder;
    const char* base;
  };
  PythonTree tree(false);
  for (const char* file : {"node_modules/tests/helpers/util.py", "node_modules/grid/__init__.py",
                           "node_modules/grid/setup.py", "node_modules/grid/core/__init__.py",
                           "node_modules/grid/core/tests/test_numeric.py", "node_modules/proj/__init__.py",
                           "node_modules/proj/pyproject.toml", "node_modules/proj/pkg/__init__.py",
                           "node_modules/proj/pkg/data/helper.py"}) {
    tree.write(file, "");
  }
  const Case cases[] = {
      {"node_modules/tests", "node_modules/tests"},
      {"node_modules/tests/helpers", "node_modules/tests/helpers"},
      {"node_modules/grid/core", "node_modules"},
      {"node_modules/grid/core/tests", "node_modules/grid/core/tests"},
      {"node_modules/proj/pkg", "node_modules"},
      {"node_modules/proj", "node_modules/proj"},
      {"node_modules/proj/pkg/data", "node_modules/proj/pkg/data"},
  };
  PathProbes probes;
  for (const Case& c : cases) {
    EXPECT_EQ(python().import_base(tree.path(c.folder), probes), tree.path(c.base)) << c.folder;
  }
}

// The names code may import a base by through the folders above it, which Python finds as
// namespace packages: up to the first that is a package or whose name no import can spell.
TEST(ImportBases, AreNamedFromAboveThroughFoldersWithoutAnInitFile) {
  PythonTree tree(false);
  for (const char* file : {"node_modules/pkg/__init__.py", "node_modules/pkg/ns/tools/pyproject.toml",
                           "node_modules/my-lib/ns/tools/pyproject.toml", "node_modules/grid/__init__.py"}) {
    tree.write(file, "");
  }
  struct Case {
    const char* base;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"node_modules/pkg/ns/tools", {"ns.tools", "tools"}},
      {"node_modules/my-lib/ns/tools", {"ns.tools", "tools"}},
      {"node_modules/grid", {}},
  };
  PathProbes probes;
  for (const Case& c : cases) {
    EXPECT_EQ(python().names_from_above(tree.path(c.base), probes), c.names) << c.base;
  }
}

// pytest's own rule for the folder it puts on the module path when it loads a conftest.py or a
// test module: the first folder upwards that holds no __init__.py or whose name is no identifier.
TEST(PytestImportFolders, TheFirstFolderUpThatIsNoPackageOrNoIdentifier) {
  struct Case {
    const char* folder;
    std::vector<std::string> folders;
  };
  const std::set<std::string> packages = {"/r/pkg",         "/r/pkg/sub",    "/r/pkg/sub/tests", "/r/my-suite",
                                          "/r/app/my-tests", "/r/app",       "/r/caf\xc3\xa9",  "/r/caf\xc3\xa9/t"};
  PytestImportFolders folders([&](std::string_view folder) { return packages.contains(std::string(folder)); });
  const Case cases[] = {
      {"/r/tests", {"/r/tests"}},
      {"/r/tests/integration", {"/r/tests/integration"}},
      {"/r/pkg/sub/tests", {"/r"}},
      {"/r/pkg/sub", {"/r"}},
      // A package whose name Python cannot import stops the climb in it, above it too.
      {"/r/my-suite", {"/r/my-suite"}},
      {"/r/app/my-tests", {"/r/app/my-tests"}},
      // Beyond ASCII a name may or may not be an identifier: both answers, the nearer first.
      {"/r/caf\xc3\xa9/t", {"/r/caf\xc3\xa9", "/r"}},
  };
  for (const Case& c : cases) EXPECT_EQ(folders.of(c.folder), c.folders) << c.folder;
  // Asked again, from the memory of the climbs.
  EXPECT_EQ(folders.of("/r/pkg/sub/tests"), std::vector<std::string>{"/r"});
}

// A conftest.py has pytest put its import folder on the module path for what lies below it; no
// other file does.
TEST(RunnerImportFolders, AConftestPutsPytestsImportFolderOnThePath) {
  PythonTree tree(false);
  for (const char* file :
       {"tests/conftest.py", "tests/test_a.py", "pkg/__init__.py", "pkg/tests/__init__.py", "pkg/tests/conftest.py"}) {
    tree.write(file, "");
  }
  tree.write("odd/__init__.py/keep", "");
  tree.write("odd/conftest.py", "");
  PathProbes probes;
  EXPECT_EQ(python().runner_import_folders(tree.path("tests/conftest.py"), probes),
            std::vector<std::string>{tree.path("tests")});
  EXPECT_EQ(python().runner_import_folders(tree.path("tests/test_a.py"), probes), std::vector<std::string>{});
  // The package above the package: pytest imports the conftest as pkg.tests.conftest.
  EXPECT_EQ(python().runner_import_folders(tree.path("pkg/tests/conftest.py"), probes),
            std::vector<std::string>{tree.root()});
  // An __init__.py that is a folder makes no package.
  EXPECT_EQ(python().runner_import_folders(tree.path("odd/conftest.py"), probes),
            std::vector<std::string>{tree.path("odd")});
}

// Paths as a scan root typed relative to the current directory gives them.
TEST(RelativeSourceRoots, TheWalkReachesTheCurrentDirectoryAsTheEmptyPath) {
  struct Case {
    const char* what;
    bool project;  // a pyproject.toml in the current directory
    std::vector<const char*> files;
    const char* file;
    const char* root;
    const char* name;
  };
  const Case cases[] = {
      // The package keeps its own name however the scan root was typed.
      {"package folder as the scan root", false, {"mypkg/__init__.py", "mypkg/sub.py"}, "mypkg/sub.py", "", "mypkg.sub"},
      {"marker in the current directory", true, {"pkg/mod.py"}, "pkg/mod.py", "", "pkg.mod"},
      {"src layout seen from the project", true, {"src/pkg/mod.py"}, "src/pkg/mod.py", "src", "pkg.mod"},
      {"plain folder", false, {"scripts/run.py"}, "scripts/run.py", "scripts", "run"},
      // The walk cannot climb above "." by its spelling, and Python imports pkg.a from there.
      {"current directory is a package",
       false,
       {"__init__.py", "pkg/__init__.py", "pkg/a.py"},
       "./pkg/a.py",
       ".",
       "pkg.a"},
  };
  for (const Case& c : cases) {
    PythonTree tree(c.project);
    for (const char* file : c.files) tree.write(file, "");
    const InsideFolder inside(tree.root());
    const std::string root = python().source_roots(c.file);
    EXPECT_EQ(root, c.root) << c.what;
    EXPECT_EQ(python().module_name_for_path(c.file, root), c.name) << c.what;
  }
}

}  // namespace
}  // namespace ravlet
