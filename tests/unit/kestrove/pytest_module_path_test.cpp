#include "kestrove/pytest_module_path.h"

#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "graph_support/python_tree.h"
#include "spine/impact/change_impact.h"

namespace ravlet {
namespace {

using testing::PythonTree;

std::vector<NodeIndex> test_nodes(const ModuleGraph& graph, const PythonTree& tree,
                                const std::vector<std::string>& relatives) {
  const PathToNode path_to_node = module_index_by_path(graph);
  std::vector<NodeIndex> nodes;
  for (const std::string& relative : relatives) nodes.push_back(path_to_node.at(tree.path(relative)));
  return nodes;
}

// Module -> the names of the modules whose imports may load it through pytest's folders.
std::map<std::string, std::set<std::string>> importers_by_name(const ModuleGraph& graph, const ImplicitImporters& importers) {
  std::map<std::string, std::set<std::string>> named;
  for (const auto& [module, nodes] : importers) {
    for (NodeIndex node : nodes) named[graph.node(module).name].insert(graph.node(node).name);
  }
  return named;
}

// The folders pytest puts on the path during a run: each test's and each conftest's import folder,
// whichever tests run, and the `pythonpath` folders that lie in the project.
TEST(PytestModulePath, EveryTestsAndConftestsImportFolderAndThePythonpathFolders) {
  PythonTree tree;
  const std::vector<SourceFile> files = tree.parse_sources({
      {"src/shop/__init__.py", ""},
      {"tests/conftest.py", ""},
      {"tests/integration/test_orders.py", ""},
      {"pkg/__init__.py", ""},
      {"pkg/tests/__init__.py", ""},
      {"pkg/tests/test_pkg.py", ""},
  });
  const ModuleGraph graph = testing::module_graph(files, {}, tree.root_names());
  const std::vector<std::string> pythonpath = {tree.path("src"), tree.path("./lib/../support"), tree.path(".."),
                                               "/elsewhere"};
  FolderSourceRoots probes;
  EXPECT_EQ(pytest_module_path(graph,
                               test_nodes(graph, tree, {"tests/integration/test_orders.py", "pkg/tests/test_pkg.py"}),
                               pythonpath, tree.root(), probes.probes()),
            (std::vector<std::string>{tree.root(), tree.path("src"), tree.path("support"), tree.path("tests"),
                                      tree.path("tests/integration")}));
}

// An absolute import in any module of the run loads what one of pytest's folders holds under its
// name, and the packages on the way, whatever the graph resolved it to: the folder put first on
// the path shadows the rest, and which folder is first depends on which tests run before.
TEST(PytestPathImporters, AnImportLoadsWhatAnyOfTheFoldersHoldsUnderItsName) {
  PythonTree tree;
  const std::vector<SourceFile> files = tree.parse_sources({
      {"lambdas/a/handler.py", ""},
      {"lambdas/a/test_a.py", "from handler import handle\n"},
      {"lambdas/b/handler.py", ""},
      {"lambdas/b/test_b.py", "import handler\n"},
      {"tests/helpers/__init__.py", ""},
      {"tests/helpers/checks.py", ""},
      {"tests/integration/test_orders.py", "from helpers import checks\nfrom . import local\n"},
      {"tests/unit/utils.py", ""},
      {"src/shop/prices.py", "import utils\nimport json\n"},
      {"src/shop/typed.py",
       "from typing import TYPE_CHECKING\nif TYPE_CHECKING:\n    import handler\n"},
  });
  const ModuleGraph graph = testing::module_graph(files, {}, tree.root_names());
  const std::vector<std::string> folders = {tree.path("lambdas/a"), tree.path("lambdas/b"), tree.path("tests"),
                                            tree.path("tests/unit")};
  EXPECT_EQ(importers_by_name(graph, pytest_path_importers(graph, files, module_index_by_path(graph), folders)),
            (std::map<std::string, std::set<std::string>>{
                {"lambdas.a.handler", {"lambdas.a.test_a", "lambdas.b.test_b"}},
                {"lambdas.b.handler", {"lambdas.a.test_a", "lambdas.b.test_b"}},
                {"tests.helpers", {"tests.integration.test_orders"}},
                {"tests.helpers.checks", {"tests.integration.test_orders"}},
                {"tests.unit.utils", {"shop.prices"}},
            }));
  EXPECT_TRUE(pytest_path_importers(graph, files, module_index_by_path(graph), {}).empty());
}

struct ModulePathText {
  std::string_view text;
  bool anywhere;   // changes the path by some statement
  bool top_level;  // by one of the module's own
};

TEST(ChangesModulePath, WhereATextSetsWhatImportsLoad) {
  const ModulePathText cases[] = {
      {"import sys\nsys.path.insert(0, 'lib')\n", true, true},
      {"import sys as _sys\n_sys.path.append(HERE)\n", true, true},
      {"sys.path[:0] = [ROOT]\n", true, true},
      {"sys.path = [ROOT] + sys.path\n", true, true},
      {"sys.path += [ROOT]\n", true, true},
      {"import site\nsite.addsitedir(ROOT)\n", true, true},
      {"from sys import argv, path\npath.insert(0, 'x')\n", true, true},
      {"def pytest_configure(config):\n    sys.path.insert(0, SRC)\n", true, false},
      {"class TestLoad:\n    def setUp(self):\n        sys.path.append(self.folder)\n", true, false},
      {"@fixture\ndef lib():\n    sys.path.insert(0, LIB)\n", true, false},
      {"async def load():\n    sys.path.insert(0, LIB)\n", true, false},
      // The blocks of module-level statements run as the module is imported.
      {"try:\n    import helpers\nexcept ImportError:\n    sys.path.insert(0, HERE)\n", true, true},
      {"if HERE not in sys.path:\n    sys.path.append(HERE)\n", true, true},
      {"def helper():\n    pass\n\nif True:\n    sys.path.append(HERE)\n", true, true},
      {"define = 1\nif define:\n    sys.path.append(HERE)\n", true, true},
      // Under pytest `__name__` is the module's own name: what only a run as a script takes runs never.
      {"if __name__ == \"__main__\":\n    sys.path.insert(0, HERE)\n    main()\n", true, false},
      {"is_standalone = __name__ == '__main__' and __package__ is None\nif is_standalone:\n"
       "    sys.path.append(HERE)\n",
       true, false},
      {"if __name__ != '__main__':\n    sys.path.append(HERE)\n", true, true},
      {"if __name__ == '__main__' or DEBUG:\n    sys.path.append(HERE)\n", true, true},
      {"if __name__ == '__main__':\n    main()\nelse:\n    sys.path.append(HERE)\n", true, true},
      {"standalone = __name__ == '__main__'\nstandalone = True\nif standalone:\n    sys.path.append(HERE)\n", true,
       true},
      {"env['PYTHONPATH'] = os.pathsep.join(sys.path)\n", false, false},
      // The code of a child process, and words in comments and strings.
      {"SOURCE = \"\"\"\nimport sys\nsys.path.insert(0, '{}')\n\"\"\"\n", false, false},
      {"CHILD = 'import sys; sys.path.append(x)'\n# sys.path.insert(0, 'lib')\n", false, false},
      {"HINT = \"it said \\\"sys.path.insert\\\"\"\nsys.path.append(HERE)\n", true, true},
      {"first = sys.path[0]\nassert sys.path == before\n", false, false},
      {"import sys\nsys.path_hooks.append(finder)\n", false, false},
      {"from sys import path_hooks\n", false, false},
      {"import os\nos.path.join('a', 'b')\n", false, false},
      {"", false, false},
  };
  for (const ModulePathText& test : cases) {
    EXPECT_EQ(changes_module_path(test.text, false), test.anywhere) << test.text;
    EXPECT_EQ(changes_module_path(test.text, true), test.top_level) << test.text;
  }
}

}  // namespace
}  // namespace ravlet
