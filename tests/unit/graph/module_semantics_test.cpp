#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "graph_support/python_tree.h"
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

// A marker in a package whose folder is a package too is part of the package, not a project: the
// search goes on upward. The package at the top of a project keeps its root.
TEST(SourceRoots, MarkersInsideSubpackagesMarkNoProject) {
  struct Case {
    const char* file;
    const char* root;  // below the tree; "" for the tree itself
  };
  PythonTree tree;  // holds pyproject.toml
  for (const char* file : {"lib/__init__.py", "lib/setup.py", "lib/core/__init__.py", "lib/core/setup.py",
                           "lib/core/deep/__init__.py", "lib/core/deep/setup.cfg", "lib/core/plain/setup.py",
                           "lib/core/plain/mod.py", "lib/core/deep/mod.py", "lib/core/mod.py", "other/pyproject.toml",
                           "other/__init__.py", "other/mod.py"}) {
    tree.write(file, "");
  }
  const Case cases[] = {
      {"lib/core/mod.py", "lib"},         // core and lib are packages: lib's marker names it
      {"lib/core/deep/mod.py", "lib"},    // any marker, at any depth
      {"lib/core/plain/mod.py", "lib/core/plain"},  // a folder that is no package marks its project
      {"lib/mod.py", "lib"},              // the top package keeps its own marker
      {"other/mod.py", "other"},          // so does one with a project above it
  };
  for (const Case& c : cases) {
    EXPECT_EQ(python().source_roots(tree.path(c.file)), tree.path(c.root)) << c.file;
  }

  // With no project above, the package fallback names it, as the standard library's
  // test/libregrtest/setup.py needs (the stop folder keeps what lies above the temp folder out).
  PythonTree bare(false);
  for (const char* file : {"node_modules/test/__init__.py", "node_modules/test/regr/__init__.py",
                           "node_modules/test/regr/setup.py", "node_modules/test/regr/main.py"}) {
    bare.write(file, "");
  }
  const std::string root = python().source_roots(bare.path("node_modules/test/regr/main.py"));
  EXPECT_EQ(root, bare.path("node_modules"));
  EXPECT_EQ(python().module_name_for_path(bare.path("node_modules/test/regr/main.py"), root), "test.regr.main");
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
      // "." is a package too, so the walk climbs past it and the path keeps its "." component.
      {"current directory is a package",
       false,
       {"__init__.py", "pkg/__init__.py", "pkg/a.py"},
       "./pkg/a.py",
       "",
       "..pkg.a"},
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
