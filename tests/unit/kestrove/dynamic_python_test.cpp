/*
 * Tests the static scan of Python dynamic imports: scan_python_dynamic_imports parses source with
 * a shared SourceParser and, for each import_module or __import__ call it recognises, records a
 * worked-out module name as an import, an f-string or star as a wildcard pattern, or else counts
 * the call as unresolved. It returns nothing when a file yields none of the three.
 * placeholders_to_wildcards and the file-level scan_file_for_dynamic_imports are checked
 * alongside.
 */
#include "kestrove/dynamic/python.h"

#include <gtest/gtest.h>

#include "spine/parser/parse_driver.h"
#include "support/temp_dir.h"

namespace ravlet {
namespace {

// One snippet with its expected imports, patterns and count of unresolved calls.
struct ScanCase {
  std::string_view name;
  std::string_view source;
  std::vector<std::pair<std::string, std::uint32_t>> imports;  // module, line
  std::vector<std::string> patterns;
  std::uint64_t unresolved;
};

// Notable rows: names bound once are followed through concatenation, and '%' joins like '+',
// giving "app.%scsv"; an alias of importlib is followed, an import_module from another module is
// not a match; a spaced attribute or a callee split by a backslash is not seen; in the nested call
// the inner literal resolves while the outer attribute argument counts as unresolved.
TEST(ScanPythonDynamicImports, WorksOutTheImportedNameStatically) {
  const ScanCase cases[] = {
      {"literal argument", "import importlib\n\nimportlib.import_module('app.plugins.csv')\n",
       {{"app.plugins.csv", 3}}, {}, 0},
      {"__import__ literal", "__import__(\"json\")\n", {{"json", 1}}, {}, 0},
      {"bound names concatenate", "base = 'app.plugins'\nname = base + '.csv'\nimportlib.import_module(name)\n",
       {{"app.plugins.csv", 3}}, {}, 0},
      {"f-string gives a pattern", "importlib.import_module(f'app.plugins.{kind}')\n", {}, {"app.plugins.*"}, 0},
      {"unbound name", "importlib.import_module('app.plugins.' + kind)\n", {}, {}, 1},
      {"name bound twice", "kind = 'a'\nkind = 'b'\nimportlib.import_module('app.' + kind)\n", {}, {}, 1},
      {"name bound by a for loop", "for kind in kinds:\n    importlib.import_module('app.' + kind)\n", {}, {}, 1},
      {"two assignments and a loop count once",
       "kind = 'a'\nkind = 'b'\nfor kind in x:\n    pass\nimportlib.import_module('app.' + kind)\n",
       {{"app.b", 5}}, {}, 0},
      {"every operator concatenates", "importlib.import_module('app.%s' % 'csv')\n", {{"app.%scsv", 1}}, {}, 0},
      {"plain literal keeps braces", "importlib.import_module('app.{x}')\n", {{"app.{x}", 1}}, {}, 0},
      {"plain literal star is a pattern", "importlib.import_module('app.*')\n", {}, {"app.*"}, 0},
      {"relative name with package", "importlib.import_module('.handlers', __package__)\n", {{".handlers", 1}}, {}, 0},
      {"keyword argument only", "importlib.import_module(name='x')\n", {}, {}, 1},
      {"comment before the argument", "importlib.import_module(  # why\n    'x')\n", {}, {}, 1},
      {"no argument", "__import__()\n", {}, {}, 1},
      {"the function imported by name", "from importlib import import_module\nimport_module('x')\n", {{"x", 2}}, {}, 0},
      {"the function under an alias, imported in a function",
       "def load(kind):\n    from importlib import import_module as load_module\n    return load_module(kind)\n", {},
       {}, 1},
      {"the module under an alias", "import importlib as _importlib\n_importlib.import_module(f'scipy.{name}')\n", {},
       {"scipy.*"}, 0},
      {"the module's own name after an alias", "import importlib as il\nimportlib.import_module('x')\n", {{"x", 2}},
       {}, 0},
      {"a function of that name from elsewhere", "from app.loader import import_module\nimport_module('x')\n", {},
       {}, 0},
      {"a submodule's alias", "import importlib.util as util\nutil.import_module('x')\n", {}, {}, 0},
      {"spaced attribute is not seen", "importlib . import_module('x')\n", {}, {}, 0},
      {"callee split over lines", "importlib.\\\nimport_module('x')\n__import__('y')\n", {{"y", 3}}, {}, 0},
      {"mention in a comment only", "# __import__('x')\ns = \"__import__\"\n", {}, {}, 0},
      {"parenthesised and concatenated", "importlib.import_module(('app' '.x'))\n", {{"app.x", 1}}, {}, 0},
      {"triple-quoted literal", "importlib.import_module('''app.y''')\n", {{"app.y", 1}}, {}, 0},
      {"format call is unresolved", "importlib.import_module('app.{}'.format(k))\n", {}, {}, 1},
      {"nested call is matched too", "__import__(importlib.import_module('a').x)\n", {{"a", 1}}, {}, 1},
  };
  // One parser serves every case.
  SourceParser parser;
  for (const ScanCase& test : cases) {
    std::optional<DynamicImportFindings> found = scan_python_dynamic_imports(test.source, "mod", parser);
    // A case expecting nothing checks that the scan returns no findings at all rather than empty
    // lists.
    if (test.imports.empty() && test.patterns.empty() && test.unresolved == 0) {
      EXPECT_FALSE(found) << test.name;
      continue;
    }
    ASSERT_TRUE(found) << test.name;
    std::vector<std::pair<std::string, std::uint32_t>> imports;
    // Each record carries the stem given to the scan, column 1, is scoped, not type-only, and
    // names nothing.
    for (const ImportRecord& record : found->imports) {
      imports.emplace_back(record.module, record.line);
      EXPECT_EQ(record.file_stem, "mod");
      EXPECT_EQ(record.column, 1u);
      EXPECT_TRUE(record.scoped);
      EXPECT_FALSE(record.type_only);
      EXPECT_TRUE(record.names.empty());
    }
    EXPECT_EQ(imports, test.imports) << test.name;
    EXPECT_EQ(found->patterns, test.patterns) << test.name;
    EXPECT_EQ(found->unresolved, test.unresolved) << test.name;
  }
}

// The scan's own parse goes through the parse driver, so it gives up on exactly the trees that
// the source intake refuses (n nested lists are n + 2 levels deep; the limit is 512).
TEST(ScanPythonDynamicImports, GivesUpOnExactlyTheTreesTheIntakeRefuses) {
  // n opening brackets then n closing ones, on one line.
  const auto nested_lists = [](int count) { return std::string(count, '[') + std::string(count, ']') + "\n"; };
  SourceParser parser;
  // 510 lists make 512 levels, at the limit and accepted; 511 make 513 and the whole scan gives
  // up, dropping the resolvable __import__ too.
  EXPECT_TRUE(scan_python_dynamic_imports("__import__('x')\n" + nested_lists(510), "mod", parser));
  EXPECT_FALSE(scan_python_dynamic_imports("__import__('x')\n" + nested_lists(511), "mod", parser));
}

// Each brace placeholder becomes one star; an unclosed brace runs to the end, and in "a{{b}}c" the
// placeholder ends at the first closing brace, leaving the second one in place.
TEST(PlaceholdersToWildcards, EachPlaceholderBecomesOneStar) {
  EXPECT_EQ(placeholders_to_wildcards("plugins.{name}"), "plugins.*");
  EXPECT_EQ(placeholders_to_wildcards("{pkg}.{name}"), "*.*");
  EXPECT_EQ(placeholders_to_wildcards("app.{kind}_handler"), "app.*_handler");
  EXPECT_EQ(placeholders_to_wildcards("x.{y"), "x.*");
  EXPECT_EQ(placeholders_to_wildcards("a{{b}}c"), "a*}c");
}

// Only loader.py passes: the TypeScript file, the .pyi stub, a file holding a 0xFF byte and a
// missing path all give nothing. The record's stem is the file name without .py.
TEST(ScanFileForDynamicImports, OnlyPythonFilesThatPassThePreCheck) {
  testing::TempDir dir;
  dir.write("pkg/loader.py", "import importlib\nimportlib.import_module('pkg.x')\n");
  dir.write("web/a.ts", "const m = import('x');\n");
  dir.write("stub.pyi", "__import__('x')\n");
  dir.write("bad.py", "__import__('x')\n\xff\n");
  std::optional<FileDynamicImports> found = scan_file_for_dynamic_imports(dir / "pkg/loader.py");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path, dir / "pkg/loader.py");
  ASSERT_EQ(found->imports.size(), 1u);
  EXPECT_EQ(found->imports[0].file_stem, "loader");
  for (std::string_view name : {"web/a.ts", "stub.pyi", "bad.py", "missing.py"}) {
    EXPECT_FALSE(scan_file_for_dynamic_imports(dir / name)) << name;
  }
}

}  // namespace
}  // namespace ravlet
