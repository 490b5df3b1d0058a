/*
 * Tests how computed Python imports become edges of the dependency graph. A dotted name or a path
 * pattern is first turned into glob texts, worked out from the importing file and the repository
 * root. Those globs are then matched against the known module paths to give graph nodes. Finally
 * the nodes become dynamic edges in the reverse dependency map, together with the packages that
 * hold each module. Separator normalisation is checked last.
 */
#include "kestrove/selector_dynamic.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "graph_support/python_tree.h"
#include "kestrove/package_importers.h"
#include "spine/impact/change_impact.h"

namespace ravlet {
namespace {

TEST(DynamicImportGlobTexts, FormOfThePatternDecides) {
  struct Case {
    std::string_view importing;
    std::string_view pattern;
    std::vector<std::string> globs;
  };
  const Case cases[] = {
      {"/r/app/loader.py", "app.plugins.*", {"/r/**/app/plugins/*.py", "/r/**/app/plugins/*/__init__.py"}},
      {"/r/app/loader.py", "*", {"/r/**/*.py", "/r/**/*/__init__.py"}},
      {"/r/app/loader.py", "", {"/r/**/.py", "/r/**//__init__.py"}},
      {"/r/app/loader.py", ".handlers.*", {"/r/app/.handlers.*"}},
      {"/r/app/loader.py", "../x/*", {"/r/x/*"}},
      {"/r/app/loader.py", "//plugins/*.py", {"/r/plugins/*.py"}},
      {"loader.py", ".x", {"/r/.x"}},
      {"a/loader.py", "../../../y*", {"../../y*"}},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(dynamic_import_glob_texts(test.importing, test.pattern, "/r"), test.globs) << test.pattern;
  }
}

// The star in a dotted pattern matches through subdirectories, so extra/deep.py counts under
// app.plugins.*. A bare * matches every module, and .handlers.* names no existing path.
TEST(ResolveDynamicImportPattern, StarCrossesDirectories) {
  const PathToNode modules = {{"/r/app/plugins/csv.py", 0},
                              {"/r/app/plugins/xml/__init__.py", 1},
                              {"/r/app/plugins/extra/deep.py", 2},
                              {"/r/app/other.py", 3}};
  // Sorting makes the checks independent of the order the nodes come back in.
  auto sorted = [](std::vector<NodeIndex> nodes) {
    std::sort(nodes.begin(), nodes.end());
    return nodes;
  };
  EXPECT_EQ(sorted(resolve_dynamic_import_pattern("/r/app/loader.py", "app.plugins.*", modules, "/r")),
            (std::vector<NodeIndex>{0, 1, 2}));
  EXPECT_EQ(sorted(resolve_dynamic_import_pattern("/r/app/loader.py", "*", modules, "/r")),
            (std::vector<NodeIndex>{0, 1, 2, 3}));
  EXPECT_TRUE(resolve_dynamic_import_pattern("/r/app/loader.py", ".handlers.*", modules, "/r").empty());
  // A root that is not a valid glob leaves dotted patterns without candidates.
  EXPECT_TRUE(resolve_dynamic_import_pattern("/r[/app/loader.py", "app.*", {{"/r[/app/x.py", 0}}, "/r[").empty());
}

TEST(ReverseDependencyMap, AComputedImportAlsoReachesThePackagesAboveItsModule) {
  testing::PythonTree tree;
  const ModuleGraph graph = testing::module_graph(tree.parse_sources({
                                                   {"pkg/__init__.py", ""},
                                                   {"pkg/sub/__init__.py", ""},
                                                   {"pkg/sub/plugin.py", ""},
                                                   {"exact.py", "import pkg.sub.plugin\n"},
                                                   {"patterned.py", ""},
                                               }),
                                               {}, tree.root_names());
  DynamicImportsByPath records;
  // exact.py's record holds one default ImportRecord and no pattern; patterned.py's record holds
  // only the pattern pkg.sub.*.
  records.emplace(tree.path("exact.py"), FileDynamicImports{tree.path("exact.py"), {ImportRecord{}}, {}, 0});
  records.emplace(tree.path("patterned.py"), FileDynamicImports{tree.path("patterned.py"), {}, {"pkg.sub.*"}, 0});
  // PackagesAbove is built from the graph and handed to the map builder, so a module reached by a
  // computed import also brings in the packages above it.
  PackagesAbove above(graph);
  const ReverseDependencyMap reverse =
      build_reverse_dependency_map(graph, records, module_index_by_path(graph), tree.root(), above);

  std::map<std::string, std::set<std::string>> importers;
  for (const auto& [imported, edges] : reverse) {
    for (const ReverseEdge& edge : edges) {
      // Every edge the map holds here is expected to be marked dynamic.
      EXPECT_TRUE(edge.dynamic);
      importers[graph.node(imported).name].insert(graph.node(edge.importer).name);
    }
  }
  // The pattern's candidates include the subpackage's own __init__.py.
  EXPECT_EQ(importers, (std::map<std::string, std::set<std::string>>{
                           {"pkg", {"exact", "patterned"}},
                           {"pkg.sub", {"exact", "patterned"}},
                           {"pkg.sub.plugin", {"exact", "patterned"}},
                       }));
}

// Besides turning backslashes into slashes, a byte that is not valid UTF-8 becomes the three bytes
// of U+FFFD, EF BF BD.
TEST(NormalizeSeparators, BackslashesBecomeSlashes) {
  EXPECT_EQ(normalize_separators("C:\\r\\a.py"), "C:/r/a.py");
  EXPECT_EQ(normalize_separators("a/\xff.py"), "a/\xEF\xBF\xBD.py");
}

}  // namespace
}  // namespace ravlet
