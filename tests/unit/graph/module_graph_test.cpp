/*
 * Tests module-root resolution and `ModuleGraph` construction for small Python source trees built
 * with a `PythonTree` fixture. Each test parses sources, then either resolves module records with
 * `resolve_module_roots` or builds a graph with `testing::module_graph`. It then checks node
 * names, edges, bound names, module-as-value flags, path uses and adjacency order. Two helpers
 * turn edges and path uses into `EdgeView` values that hold node names instead of indices, so
 * expectations can be written as plain name lists.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "graph_support/python_tree.h"
#include "spine/graph/module_graph.h"
#include "spine/graph/module_roots.h"

namespace ravlet {
namespace {

using testing::PythonTree;

// One edge as the tests compare it.
struct EdgeView {
  // Name of the importing node, looked up through `graph.node(source)`.
  std::string from;
  // Name of the imported node; may be the empty string when a relative import climbs above every
  // package.
  std::string to;
  // Attribute names the edge carries, copied in the graph's own order, so expectations must list
  // them in that order.
  std::vector<std::string> names;
  // Import line of an edge; `path_uses_of` always leaves it 0 because path uses carry no line.
  std::uint32_t line = 0;
  // Defaulted equality compares all four fields, so both name order and line matter when vectors
  // of views are compared.
  friend bool operator==(const EdgeView&, const EdgeView&) = default;
  // Lets gtest print a mismatching edge as "from -> to [names,] line N" instead of raw bytes.
  friend std::ostream& operator<<(std::ostream& out, const EdgeView& edge) {
    out << edge.from << " -> " << edge.to << " [";
    for (const std::string& name : edge.names) out << name << ",";
    return out << "] line " << edge.line;
  }
};

// Keeps `graph.edges()` order unchanged, so every expectation built from this helper lists edges
// in the order the graph stores them.
std::vector<EdgeView> edges_of(const ModuleGraph& graph) {
  std::vector<EdgeView> edges;
  for (const ImportEdge& edge : graph.edges()) {
    // Names are copied into a vector from whatever container the edge holds them in, so `EdgeView`
    // stays independent of that type.
    edges.push_back(
        EdgeView{graph.node(edge.source).name, graph.node(edge.target).name, {edge.names.begin(), edge.names.end()},
                 edge.record.line});
  }
  return edges;
}

// Path uses in (target, names) order: their own order follows hash order.
std::vector<EdgeView> path_uses_of(const ModuleGraph& graph) {
  // Path uses are converted the same way as edges but then sorted, because the graph yields them
  // in hash order.
  std::vector<EdgeView> uses;
  for (const PathUse& use : graph.path_uses()) {
    uses.push_back(
        EdgeView{graph.node(use.source).name, graph.node(use.target).name, {use.names.begin(), use.names.end()}, 0});
  }
  // Sorts by (target name, names) lexicographically; `from` is not in the key and `std::sort` is
  // not stable, so uses that differ only in source keep no fixed order.
  std::sort(uses.begin(), uses.end(), [](const EdgeView& a, const EdgeView& b) {
    return std::tie(a.to, a.names) < std::tie(b.to, b.names);
  });
  return uses;
}

// The records come back in the order the files were given, which is why each assertion indexes by
// that order.
TEST(ModuleRoots, ConfiguredRootsAndProfileFallback) {
  PythonTree tree;
  const std::vector<SourceFile> files =
      tree.parse_sources({{"src/pkg/a.py", ""}, {"src/b.py", ""}, {"scripts/run.py", ""}, {"src/pkg/__init__.py", ""}});

  // Nested roots: the deeper one wins, so the name does not start with the package folder.
  const std::vector<std::string> roots = {tree.path("src"), tree.path("src/pkg")};
  // `src/pkg/a.py` lies under both roots, and the deeper `src/pkg` is chosen, giving the name "a"
  // rather than "pkg.a".
  const std::vector<ModuleRecord> records = resolve_module_roots(files, roots, tree.root_names());
  // One record per parsed file, including the init file and the file outside every root.
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].root, tree.path("src/pkg"));
  EXPECT_EQ(records[0].name, "a");
  EXPECT_EQ(records[1].root, tree.path("src"));
  EXPECT_EQ(records[1].name, "b");
  // Outside every configured root the profile's own source root applies.
  EXPECT_EQ(records[2].root, tree.root());
  EXPECT_EQ(records[2].name, "scripts.run");
  // The package's init file lies under the deeper root itself.
  EXPECT_EQ(records[3].name, "");

  // Two spellings of one folder are one root, named as the system keeps it.
  const std::vector<std::string> same_depth = {tree.path("src"), tree.path("./src")};
  // Index 1 is `src/b.py`, which lies only under `src`, so its root shows which spelling of the
  // folder survived.
  EXPECT_EQ(resolve_module_roots(files, same_depth, tree.root_names())[1].root, tree.path("src"));
}

// Two roots that hold one plain name: the first file in file order keeps it, the other keeps a node
// named by its full name, and the imports of each root reach its own file first.
TEST(ModuleGraph, AFileWhosePlainNameIsTakenKeepsANodeAndItsRootsImports) {
  // Files are listed so that every name under `one/` is parsed before its twin under `two/`.
  PythonTree tree;
  const std::vector<SourceFile> files = tree.parse_sources({
      {"one/pkg/__init__.py", ""},
      {"one/pkg/a.py", "import os\n"},
      {"one/redis.py", ""},
      {"one/user.py", "import pkg.a\n"},
      {"top.py", "import two.pkg.a\n"},
      {"two/pkg/__init__.py", ""},
      {"two/pkg/a.py", "from . import b\nimport sys\n"},
      {"two/pkg/b.py", ""},
      // A wrapper that imports the library it is named after never imports itself.
      {"two/redis.py", "import redis\n"},
      {"two/user.py", "import pkg.a\nfrom pkg import b\n"},
  });
  // Neither root contains the other, so each file belongs to exactly one root.
  const std::vector<std::string> roots = {tree.path("one"), tree.path("two")};
  const std::vector<ModuleRecord> records = resolve_module_roots(files, roots, tree.root_names());
  // Records keep the plain name for both `pkg/a.py` files; the clash is settled only when the
  // graph is built.
  EXPECT_EQ(records[1].graph_name, "pkg.a");
  EXPECT_EQ(records[6].graph_name, "pkg.a");

  // Nodes are created in file order, so the first root's files win the plain names.
  const ModuleGraph graph = testing::module_graph(files, roots, tree.root_names());
  std::vector<std::string> names;
  for (const ModuleNode& node : graph.nodes()) {
    // External nodes such as os and sys are left out so only scanned files are compared.
    if (!node.external) names.push_back(node.name);
  }
  // The list follows file order; `two/pkg/b.py` keeps `pkg.b` because no file under `one` holds
  // that name, while its clashing siblings get full names.
  EXPECT_EQ(names, (std::vector<std::string>{"pkg", "pkg.a", "redis", "user", "top", "two.pkg", "two.pkg.a", "pkg.b",
                                             "two.redis", "two.user"}));
  // `plain_name` still recovers the name the file would have had without the clash.
  EXPECT_EQ(graph.plain_name(*graph.find("two.pkg.a")), "pkg.a");
  // The second file's relative import starts from its own package.
  EXPECT_EQ(edges_of(graph), (std::vector<EdgeView>{{"pkg.a", "os", {}, 1},
                                                    {"user", "pkg.a", {}, 1},
                                                    {"top", "two.pkg.a", {}, 1},
                                                    {"two.pkg.a", "pkg.b", {}, 1},
                                                    {"two.pkg.a", "sys", {}, 2},
                                                    {"two.redis", "redis", {}, 1},
                                                    {"two.user", "two.pkg.a", {}, 1},
                                                    {"two.user", "pkg.b", {}, 2}}));
}

// The package's init defines util, so `util` is an attribute of pkg while `sub` is a real
// submodule.
TEST(ModuleGraph, FromImportsSplitIntoSubmoduleAndPackageEdges) {
  PythonTree tree;
  // No configured roots are passed, so names come from the profile's source roots.
  const ModuleGraph graph = testing::module_graph(tree.parse_sources({
                                                   {"pkg/__init__.py", "def util(): pass\n"},
                                                   {"pkg/sub.py", ""},
                                                   {"app.py",
                                                    "from pkg import sub as s, util\n"
                                                    "from pkg import *\n"
                                                    "s.run()\n"
                                                    "s.stop\n"},
                                               }),
                                               {}, tree.root_names());

  EXPECT_EQ(edges_of(graph), (std::vector<EdgeView>{
                                 {"app", "pkg.sub", {"run", "stop"}, 1},
                                 {"app", "pkg", {"util"}, 1},
                                 {"app", "pkg", {"*"}, 2},
                             }));
  // Each edge keeps the bound names of what it carries, not all of the statement's.
  std::vector<std::vector<std::string>> bound_names;
  // Collects each edge's bound names in edge order to match the three edges above.
  for (const ImportEdge& edge : graph.edges()) bound_names.push_back(edge.record.bound_names);
  // The submodule edge binds `s`, the package edge binds util, and the star import binds no listed
  // name.
  EXPECT_EQ(bound_names, (std::vector<std::vector<std::string>>{{"s"}, {"util"}, {}}));
  // Every import resolves to a scanned file, so no external node is created.
  for (const ModuleNode& node : graph.nodes()) EXPECT_FALSE(node.external) << node.name;
}

// numpy and a are not in the tree, so every import here targets external modules.
TEST(ModuleGraph, ExternalModulesCarryTheAttributesUsedThroughTheBinding) {
  PythonTree tree;
  // `first.py` is parsed before `second.py`, which fixes the order in which external nodes appear.
  const ModuleGraph graph = testing::module_graph(tree.parse_sources({
                                                   {"first.py",
                                                    "import numpy as np\n"
                                                    "import a.b\n"
                                                    "np.array([])\n"
                                                    "np.zeros(3)\n"
                                                    "a.c\n"
                                                    "a.b.d\n"},
                                                   {"second.py", "from a import b\nfrom numpy import linalg\n"},
                                               }),
                                               {}, tree.root_names());

  // a.b exists (external) by the time second.py is read, so its from-import links to it. `import
  // a.b` binds a: what is read on a.b is a.b's, what is read on a alone is not.
  EXPECT_EQ(edges_of(graph), (std::vector<EdgeView>{
                                 {"first", "numpy", {"array", "zeros"}, 1},
                                 {"first", "a.b", {"d"}, 2},
                                 {"second", "a.b", {}, 1},
                                 {"second", "numpy", {"linalg"}, 2},
                             }));
  // External nodes are created on demand and found by name like scanned ones.
  const ModuleNode& numpy = graph.node(*graph.find("numpy"));
  // A module with no scanned file is flagged external.
  EXPECT_TRUE(numpy.external);
  // An external node has an empty path.
  EXPECT_EQ(numpy.path, "");
  // An external node has no file index.
  EXPECT_FALSE(numpy.file_index);
  // `import a.b` creates a node for `a.b` only; reading `a.c` adds no node and no name for a.
  EXPECT_FALSE(graph.find("a"));
}

// `pkg/__init__.py` rebinds the name tool to a function, which is what `from pkg import tool`
// receives.
TEST(ModuleGraph, AnEdgeSaysWhenItsFileHoldsTheModuleItselfAsAValue) {
  PythonTree tree;
  const ModuleGraph graph = testing::module_graph(tree.parse_sources({
                                                   {"pkg/__init__.py", "from .tool import tool\n"},
                                                   {"pkg/ops.py", ""},
                                                   {"pkg/tool.py", "def tool(): pass\n"},
                                                   {"pkg/deep/__init__.py", ""},
                                                   {"pkg/deep/leaf.py", ""},
                                                   {"app.py",
                                                    "from pkg import ops, tool\n"
                                                    "import pkg.deep.leaf\n"
                                                    "import pkg.deep as deep\n"
                                                    "HANDLERS = [ops, pkg.deep.leaf]\n"
                                                    "run(tool)\n"
                                                    "deep.leaf.x\n"},
                                               }),
                                               {}, tree.root_names());
  // `tool` is what the package binds under that name, its function, not the submodule.
  std::vector<std::pair<std::string, bool>> held;
  // Only edges out of app are kept; the edge from `pkg/__init__.py` to `pkg.tool` is not part of
  // this check.
  for (const ImportEdge& edge : graph.edges()) {
    // `module_as_value` marks an edge whose bound module is stored or passed as an object, not
    // just read through.
    if (graph.node(edge.source).name == "app") held.emplace_back(graph.node(edge.target).name, edge.module_as_value);
  }
  // Order follows edge order: the from-import's two names, then the two plain imports. `ops` sits
  // in a list, and `pkg.deep.leaf` sits in a list through its full path. `pkg.deep` only has
  // `leaf.x` read through it, so its flag stays false.
  EXPECT_EQ(held, (std::vector<std::pair<std::string, bool>>{
                      {"pkg.ops", true}, {"pkg.tool", false}, {"pkg.deep.leaf", true}, {"pkg.deep", false}}));
}

// Unlike the previous test, the modules here are reached only through a dotted path on the bound
// name top.
TEST(ModuleGraph, APathToAModuleReadAsAValueHoldsThatModule) {
  PythonTree tree;
  const ModuleGraph graph = testing::module_graph(tree.parse_sources({
                                                   {"top/__init__.py", ""},
                                                   {"top/pkg/__init__.py", "def helper(): pass\n"},
                                                   {"top/pkg/reg.py", "def f(): pass\n"},
                                                   {"top/pkg/rules.py", ""},
                                                   {"app.py",
                                                    "import top\n"
                                                    "getattr(top.pkg.reg, 'f')\n"
                                                    "RULES = dict(top.pkg.rules.__dict__)\n"
                                                    "run(top.pkg.reg.f, top.pkg.helper)\n"},
                                               }),
                                               {}, tree.root_names());
  // Path uses, not edges, record which module a dotted path reaches and whether that module is
  // held as a value.
  std::vector<std::pair<std::string, bool>> held;
  for (const PathUse& use : graph.path_uses()) held.emplace_back(graph.node(use.target).name, use.module_as_value);
  // Sorting pairs by (name, flag) makes the order fixed and puts a false use before a true use of
  // the same module.
  std::sort(held.begin(), held.end());
  // top.pkg.reg.f is a function and top.pkg.helper no module: the paths read names, they hold no module.
  EXPECT_EQ(held, (std::vector<std::pair<std::string, bool>>{
                      {"top.pkg", false},
                      {"top.pkg.reg", false},
                      {"top.pkg.reg", true},
                      {"top.pkg.rules", false},  // reads __dict__
                      {"top.pkg.rules", true}}));
}

// A package's __init__ that imports its own submodule binds the submodule: what it does with it,
// it does with the module.
TEST(ModuleGraph, APackageHoldsTheSubmoduleItImportsFromItself) {
  // Both imports come from inside the package's own init, one relative and one absolute.
  PythonTree tree;
  // The edges run from pkg to its own submodules.
  const ModuleGraph graph = testing::module_graph(tree.parse_sources({
                                                   {"pkg/__init__.py",
                                                    "from . import formats\n"
                                                    "from pkg import checks\n"
                                                    "ALL = [formats.__dict__, checks]\n"},
                                                   {"pkg/formats.py", ""},
                                                   {"pkg/checks.py", ""},
                                               }),
                                               {}, tree.root_names());
  // Pairs follow edge order: formats, then checks.
  std::vector<std::pair<std::string, bool>> held;
  // The flags are read straight from the edges.
  for (const ImportEdge& edge : graph.edges()) held.emplace_back(graph.node(edge.target).name, edge.module_as_value);
  // Reading `formats.__dict__` sets the flag just as listing checks in `ALL` does.
  EXPECT_EQ(held, (std::vector<std::pair<std::string, bool>>{{"pkg.formats", true}, {"pkg.checks", true}}));
}

// Relative imports resolve against the importing file's package, which for an init file is its own
// module name.
TEST(ModuleGraph, RelativeImports) {
  // Each file exercises a different relative form.
  PythonTree tree;
  // No configured roots, so names come from the profile's source roots.
  const ModuleGraph graph =
      testing::module_graph(tree.parse_sources({
                             {"pkg/__init__.py", "from .a import f\n"},
                             {"pkg/a.py", "from . import b\nfrom .b import g\nfrom .. import outside\n"},
                             {"pkg/b.py", "from . import missing\n"},
                             // A top-level module is in no package: "." resolves to the empty name, which no file has.
                             {"top.py", "from . import x\n"},
                         }),
                         {}, tree.root_names());

  // `from . import b` targets the submodule `pkg.b` with no names, while `from .b import g`
  // targets the same module and carries g. This gives two edges between `pkg.a` and `pkg.b`.
  EXPECT_EQ(edges_of(graph), (std::vector<EdgeView>{
                                 {"pkg", "pkg.a", {"f"}, 1},
                                 {"pkg.a", "pkg.b", {}, 1},
                                 {"pkg.a", "pkg.b", {"g"}, 2},
                                 // Two dots from pkg.a climb past the top package to the empty name.
                                 {"pkg.a", "", {"outside"}, 3},
                                 // No module pkg.missing: the name stays on the package edge.
                                 {"pkg.b", "pkg", {"missing"}, 1},
                                 {"top", "", {"x"}, 1},
                             }));
  // The node named by the empty string stands for no file, so it is external.
  EXPECT_TRUE(graph.node(*graph.find("")).external);
}

// `import top`, `from top import pkg` and `import top as t` reach `top.pkg.errors` by three
// spellings.
TEST(ModuleGraph, PathsThroughSubmodulesAreUsesOfTheModuleTheyReachNotEdges) {
  // Each spelling should still lead to the same module.
  PythonTree tree;
  // The tree holds top, `top.pkg` and `top.pkg.errors`, plus the file app.
  const ModuleGraph graph = testing::module_graph(tree.parse_sources({
                                                   {"top/__init__.py", ""},
                                                   {"top/pkg/__init__.py", "def helper(): pass\n"},
                                                   {"top/pkg/errors.py", ""},
                                                   {"app.py",
                                                    "import top\n"
                                                    "import numpy as np\n"
                                                    "from top import pkg\n"
                                                    "import top as t\n"
                                                    "pkg.errors.LoginDenied\n"
                                                    "top.pkg.errors.LoginFailed()\n"
                                                    "t.pkg.errors.Aliased\n"
                                                    "top.pkg.helper()\n"
                                                    "pkg.helper.errors.NotAModule\n"
                                                    "pkg.errors().Called\n"
                                                    "top.missing.f()\n"
                                                    "np.linalg.norm\n"},
                                               }),
                                               {}, tree.root_names());

  // Edges stay one per import statement; the first attribute read on each binding becomes the
  // edge's name. `top.missing` has no module, so missing stays a name on the top edge.
  EXPECT_EQ(edges_of(graph), (std::vector<EdgeView>{
                                 {"app", "top", {"missing", "pkg"}, 1},
                                 {"app", "numpy", {"linalg"}, 2},
                                 {"app", "top.pkg", {"errors", "helper"}, 3},
                                 {"app", "top", {"pkg"}, 4},
                             }));
  // Only scanned modules are reached: no node appears for top.missing or numpy.linalg.
  EXPECT_EQ(graph.node_count(), 5u);

  // Only paths that reach a scanned module through a submodule produce uses. `pkg.helper.errors`
  // goes through a function and `pkg.errors()` goes through a call, so neither adds a use of
  // errors.
  EXPECT_EQ(path_uses_of(graph), (std::vector<EdgeView>{
                      {"app", "top.pkg", {"errors"}, 0},
                      {"app", "top.pkg", {"errors", "helper"}, 0},
                      {"app", "top.pkg.errors", {"Aliased"}, 0},
                      {"app", "top.pkg.errors", {"LoginDenied"}, 0},
                      {"app", "top.pkg.errors", {"LoginFailed"}, 0},
                  }));
  // Looks up `top.pkg.errors` to count the uses that end there.
  const NodeIndex errors = *graph.find("top.pkg.errors");
  // Three uses end in `top.pkg.errors`, one per spelling: `pkg.`, `top.` and `t.`.
  EXPECT_EQ(std::vector<EdgeIndex>(graph.path_uses_into(errors).begin(), graph.path_uses_into(errors).end()).size(),
            3u);
  // app is never the end of a path, so it has no incoming uses.
  EXPECT_TRUE(graph.path_uses_into(*graph.find("app")).empty());
}

// m has fewer bindings than modules end in ".util", n more: the uses come out the same whichever
// side is walked.
TEST(ModuleGraph, PathUsesAreFoundFromTheBindingsOrFromTheModulesAPathCanEndIn) {
  // n is bound to a, b, x and y, and m only to a; the unscanned x and y can reach no `.util`
  // module.
  PythonTree tree;
  // Three packages each hold a util submodule.
  const ModuleGraph graph = testing::module_graph(tree.parse_sources({
                                                   {"a/__init__.py", ""},
                                                   {"a/util.py", ""},
                                                   {"b/__init__.py", ""},
                                                   {"b/util.py", ""},
                                                   {"c/__init__.py", ""},
                                                   {"c/util.py", ""},
                                                   {"app.py",
                                                    "import a as m\n"
                                                    "import a as n\n"
                                                    "import b as n\n"
                                                    "import x as n\n"
                                                    "import y as n\n"
                                                    "m.util.f\n"
                                                    "n.util.g\n"
                                                    "n.tool.h\n"},
                                               }),
                                               {}, tree.root_names());

  // `m.util.f` reaches only `a.util`, and `n.util.g` reaches both `a.util` and `b.util`.
  // `n.tool.h` yields nothing because no scanned module ends in `.tool`.
  EXPECT_EQ(path_uses_of(graph), (std::vector<EdgeView>{
                                     {"app", "a.util", {"f"}, 0},
                                     {"app", "a.util", {"g"}, 0},
                                     {"app", "b.util", {"g"}, 0},
                                 }));
}

// The flags of one edge.
struct EdgeFlags {
  // Module text as written in the import statement.
  std::string to;
  // Line of the import statement.
  std::uint32_t line;
  // Set for an import inside `if TYPE_CHECKING:`.
  bool type_only;
  // Set for an import inside a function body.
  bool scoped;
  // Carried through but false in every case below.
  bool language_ignored;
  // Defaulted equality so whole flag vectors compare at once.
  friend bool operator==(const EdgeFlags&, const EdgeFlags&) = default;
};

// `a.py` imports b three ways and also imports itself; every import becomes its own edge.
TEST(ModuleGraph, EdgesKeepTheirFlagsAndRepeatsAndSelfImports) {
  PythonTree tree;
  // `b.py` is empty, so b has no outgoing edges.
  const ModuleGraph graph = testing::module_graph(tree.parse_sources({
                                                   {"a.py",
                                                    "from typing import TYPE_CHECKING\n"
                                                    "if TYPE_CHECKING:\n"
                                                    "    import b\n"
                                                    "def load():\n"
                                                    "    import b\n"
                                                    "import a\n"
                                                    "import b\n"},
                                                   {"b.py", ""},
                                               }),
                                               {}, tree.root_names());

  // One entry per edge, in edge order.
  std::vector<EdgeFlags> flags;
  // Walks every edge the graph stores.
  for (const ImportEdge& edge : graph.edges()) {
    // The flags are read from the import record each edge keeps.
    flags.push_back(EdgeFlags{edge.record.module, edge.record.line, edge.record.type_only, edge.record.scoped,
                              edge.record.language_ignored});
    // The written module text equals the target's name here because no import is relative or
    // renamed.
    EXPECT_EQ(edge.record.module, graph.node(edge.target).name);
  }
  // Five edges in source order: typing, the type-only b, the scoped b, the self-import of a, and
  // the plain b.
  EXPECT_EQ(flags, (std::vector<EdgeFlags>{
                       {"typing", 1, false, false, false},
                       {"b", 3, true, false, false},
                       {"b", 5, false, true, false},
                       {"a", 6, false, false, false},
                       {"b", 7, false, false, false},
                   }));
  // Edge 2 is the import inside `load`, so its record names that function as its scope.
  EXPECT_EQ(graph.edge(2).record.scope, "load");

  // A node's edges are walked newest first.
  const NodeIndex a = *graph.find("a");
  // Copies the outgoing range into a vector so it can be compared.
  std::vector<EdgeIndex> outgoing(graph.outgoing(a).begin(), graph.outgoing(a).end());
  // The list runs from the newest edge index down to the oldest.
  EXPECT_EQ(outgoing, (std::vector<EdgeIndex>{4, 3, 2, 1, 0}));
  // Looks up b to check its incoming edges.
  const NodeIndex b = *graph.find("b");
  // Copies the incoming range into a vector so it can be compared.
  std::vector<EdgeIndex> incoming(graph.incoming(b).begin(), graph.incoming(b).end());
  // Only edges 1, 2 and 4 target b, listed newest first; edge 0 goes to typing and edge 3 to a.
  EXPECT_EQ(incoming, (std::vector<EdgeIndex>{4, 2, 1}));
  // b imports nothing.
  EXPECT_TRUE(graph.outgoing(b).empty());
}

// pytest puts the import folder of each conftest.py on the module path before it loads what lies
// below that conftest's folder, so a test in tests/integration/ imports tests/helpers/ as
// `helpers`. The file's own folder comes first, then the conftests' folders, the nearest first;
// a file outside a conftest's folder gets nothing from it.
TEST(ModuleGraph, ImportsBelowAConftestLookBelowTheFoldersPytestPutsOnThePath) {
  // Both `tests/` and `tests/integration/` hold a `conftest.py`, and each holds a
  // `support/text.py`.
  PythonTree tree;
  // The files are parsed in the order listed.
  const std::vector<SourceFile> files = tree.parse_sources({
      {"tests/conftest.py", ""},
      {"tests/helpers/checks.py", ""},
      {"tests/support/text.py", ""},
      {"tests/integration/conftest.py", ""},
      {"tests/integration/support/text.py", ""},
      {"tests/integration/test_orders.py", "from helpers.checks import check\nimport support.text\n"},
      {"tests/integration/deep/test_deep.py", "import support.text\nimport helpers.checks\n"},
      {"tests/unit/test_unit.py", "import support.text\n"},
      {"other/test_other.py", "import helpers.checks\n"},
  });
  // No configured roots, so only the conftest rule changes where imports are looked up.
  const ModuleGraph graph = testing::module_graph(files, {}, tree.root_names());
  // `test_orders` finds support in its own folder but finds helpers only under `tests`.
  // `test_deep` has neither in its own folder, so it takes support from the nearer `integration`
  // conftest. `test_unit` reaches `tests`' support. `test_other` lies outside every conftest
  // folder, so `helpers.checks` stays external.
  EXPECT_EQ(edges_of(graph),
            (std::vector<EdgeView>{{"tests.integration.test_orders", "tests.helpers.checks", {"check"}, 1},
                                   {"tests.integration.test_orders", "tests.integration.support.text", {}, 2},
                                   {"tests.integration.deep.test_deep", "tests.integration.support.text", {}, 1},
                                   {"tests.integration.deep.test_deep", "tests.helpers.checks", {}, 2},
                                   {"tests.unit.test_unit", "tests.support.text", {}, 1},
                                   {"other.test_other", "helpers.checks", {}, 1}}));
}

}  // namespace
}  // namespace ravlet
