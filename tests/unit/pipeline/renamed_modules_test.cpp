#include "pipeline/renamed_modules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graph_support/python_tree.h"
#include "profiles/path_probes.h"

namespace ravlet {
namespace {

using testing::PythonTree;

// Each layout with the names the previous version gave its files where they differ from today's,
// as that version's own report names them. The layouts sit in a stop folder, so that nothing above
// the temporary folder takes part.
TEST(RenamedModules, AreTheNamesEarlierVersionsGaveFilesOfAPackageHoldingAProjectFile) {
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
       {{"grid", ""}, {"grid.core", "core"}, {"grid.core.numeric", "core.numeric"}}},
      {"a plain folder inside such a package",
       {"grid/__init__.py", "grid/setup.py", "grid/scripts/run.py"},
       {},
       {{"grid", ""}, {"run", "scripts.run"}}},
      {"its src folder named them as today",
       {"proj/__init__.py", "proj/setup.py", "proj/other.py", "proj/src/pkg/__init__.py", "proj/src/pkg/mod.py"},
       {},
       {{"proj", ""}, {"proj.other", "other"}}},
      {"a marker in a subpackage only",
       {"lib/__init__.py", "lib/core/__init__.py", "lib/core/setup.py", "lib/core/mod.py"},
       {},
       {}},
      {"a project folder that is no package", {"tools/setup.py", "tools/run.py"}, {}, {}},
      {"a configured root names them as it did", {"grid/__init__.py", "grid/setup.py", "grid/mod.py"}, {"."}, {}},
      // Earlier versions named both core.py `core` and kept one: the package's never had the name
      // the other module holds now.
      {"a module of its earlier name stands beside it",
       {"core.py", "grid/__init__.py", "grid/setup.py", "grid/core.py"},
       {},
       {{"grid", ""}}},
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
