#include "pipeline/renamed_modules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graph_support/python_tree.h"
#include "profiles/path_probes.h"

namespace ravlet {
namespace {

using testing::PythonTree;

// Each layout with the names the two versions before gave its files where they differ from today's
// (the latest first), as those versions' own reports name them. The layouts sit in a stop folder,
// so that nothing above the temporary folder takes part.
TEST(RenamedModules, AreTheNamesEarlierVersionsGaveTheFiles) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> configured_roots;  // below the layout
    RenamedModules renamed;
  };
  const Case cases[] = {
      {"numpy's shape: a setup.py in the top package and its subpackages",
       {"grid/__init__.py", "grid/setup.py", "grid/core/__init__.py", "grid/core/setup.py", "grid/core/numeric.py"},
       {},
       {{"grid", {"grid", ""}}, {"grid.core", {"grid.core", "core"}}, {"grid.core.numeric", {"grid.core.numeric", "core.numeric"}}}},
      {"a plain folder inside such a package",
       {"grid/__init__.py", "grid/setup.py", "grid/scripts/run.py"},
       {},
       {{"grid", {"grid", ""}}, {"grid.scripts.run", {"run", "scripts.run"}}}},
      {"its src folder, a folder without an init file",
       {"proj/__init__.py", "proj/setup.py", "proj/other.py", "proj/src/pkg/__init__.py", "proj/src/pkg/mod.py"},
       {},
       {{"proj", {"proj", ""}}, {"proj.other", {"proj.other", "other"}}, {"proj.src.pkg", {"pkg"}}, {"proj.src.pkg.mod", {"pkg.mod"}}}},
      {"a marker in a subpackage only",
       {"lib/__init__.py", "lib/core/__init__.py", "lib/core/setup.py", "lib/core/mod.py"},
       {},
       {}},
      {"a project nested in the tree", {"tools/setup.py", "tools/run.py"}, {}, {{"tools.run", {"run"}}}},
      {"a configured root names them as it did", {"grid/__init__.py", "grid/setup.py", "grid/mod.py"}, {"."}, {}},
      // Earlier versions named both core.py `core` and kept one: the package's never had the name
      // the other module holds now.
      {"a module of its earlier name stands beside it",
       {"core.py", "grid/__init__.py", "grid/setup.py", "grid/core.py"},
       {},
       {{"grid", {"grid", ""}}}},
      // The version before named a file of a folder inside the tree by its plain name where it was
      // the first in path order to have it.
      {"a folder without an init file", {"functions/beta/util.py", "functions/beta/handler.py"}, {},
       {{"functions.beta.util", {"util"}}, {"functions.beta.handler", {"handler"}}}},
      // Which of two files had the plain name depended on the folders beside them: what was stored
      // under it cannot be told to be either's.
      {"two folders with one plain name", {"functions/beta/util.py", "functions/gamma/util.py"}, {}, {}},
      {"a top-level module of that plain name", {"functions/beta/util.py", "util.py"}, {}, {{"util", {"util#1"}}}},
      {"a package with a project file inside such a folder",
       {"vendor/grid/__init__.py", "vendor/grid/setup.py", "vendor/grid/core/__init__.py", "vendor/grid/core/setup.py",
        "vendor/grid/core/numeric.py"},
       {},
       {{"vendor.grid", {"grid", ""}},
        {"vendor.grid.core", {"grid.core", "core"}},
        {"vendor.grid.core.numeric", {"grid.core.numeric", "core.numeric"}}}},
  };
  for (const Case& c : cases) {
    PythonTree tree(false);
    std::vector<std::string> files;
    for (const std::string& file : c.files) {
      tree.write("node_modules/" + file, "");
      if (file.ends_with(".py") && !file.ends_with("setup.py")) files.push_back("node_modules/" + file);
    }
    const std::string root = tree.path("node_modules");
    std::vector<std::string> configured;
    for (const std::string& below : c.configured_roots) configured.push_back(tree.path("node_modules/" + below));
    const ModuleGraph graph = testing::module_graph(tree.parse(files), configured, {root, root});
    PathProbes probes;
    EXPECT_EQ(renamed_modules(graph, configured, {root, root}, probes), c.renamed) << c.name;
  }
}

}  // namespace
}  // namespace ravlet
