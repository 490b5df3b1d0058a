// Reading the configuration model from TOML: defaults for absent keys, accepted forms, and
// errors that name the key path.

#include <gtest/gtest.h>

#include "config/config.h"
#include "config/config_toml.h"
#include "config/toml_reading.h"

namespace ravlet {
namespace {

// Parses the TOML and then maps the tree onto Config; a TOML syntax error is returned as it is, so
// the error rows below must be valid TOML to reach the model's messages.
Expected<Config> read(std::string_view text) {
  auto document = config_toml::parse_document(text);
  if (!document) return std::move(document).error();
  return deserialize_config(*document);
}

// Records a failure showing the text and the error chain, then returns Config{} so the test goes
// on; later checks then compare against the defaults.
Config read_ok(std::string_view text) {
  auto config = read(text);
  EXPECT_TRUE(config) << text << "\n" << (config ? "" : config.error().chain());
  return config ? std::move(config).value() : Config{};
}

// The built-in duplication.exclude list, the same eight patterns that loading appends to the
// cycles and smells lists.
const std::vector<std::string> kTestGlobs = {"**/tests/**",     "**/test/**",    "**/conftest.py",  "**/test_*.py",
                                             "**/*_test.py",    "**/alembic/**", "**/migrations/**", "**/versions/**"};

TEST(ConfigModelTest, BuiltInValues) {
  Config config;
  EXPECT_FALSE(config.cache.enabled);
  EXPECT_TRUE(config.roots.empty());
  EXPECT_TRUE(config.exclude.empty());
  EXPECT_EQ(config.duplication.exclude, kTestGlobs);
  EXPECT_EQ(config.duplication.threshold, 50u);
  EXPECT_EQ(config.duplication.max_gap, 10u);
  EXPECT_FALSE(config.duplication.near_miss);
  // SemanticDuplication is compared by position; the next test shows that its first value is the
  // one set by `enabled`.
  EXPECT_EQ(config.duplication.semantic, (SemanticDuplication{false, 82, 85, true}));
  EXPECT_FALSE(config.duplication.class_name_duplicates);
  EXPECT_EQ(config.duplication.class_property_overlap_min, 4u);
  EXPECT_TRUE(config.dead_code.entrypoints.empty());
  EXPECT_TRUE(config.dead_code.entrypoint_names.empty());
  EXPECT_TRUE(config.dead_code.entrypoint_bases.empty());
  EXPECT_TRUE(config.dead_code.entry_points.empty());
  EXPECT_TRUE(config.dead_code.pyproject_entry_modules.empty());
  EXPECT_FALSE(config.dead_code.unused_imports);
  EXPECT_FALSE(config.dead_code.unused_methods);
  EXPECT_FALSE(config.dead_code.unused_properties);
  EXPECT_FALSE(config.dead_code.unused_variables);
  EXPECT_TRUE(config.cycles.exclude.empty());
  EXPECT_TRUE(config.boundaries.forbidden.empty());
  EXPECT_TRUE(config.smells.enabled);
  EXPECT_TRUE(config.smells.exclude.empty());
  // Each pillar has its own default level, and the smells map starts empty.
  EXPECT_EQ(config.action.cycles, ActionLevel::warning);
  EXPECT_EQ(config.action.duplication, ActionLevel::advisory);
  EXPECT_EQ(config.action.dead_code, ActionLevel::advisory);
  EXPECT_EQ(config.action.boundaries, ActionLevel::must_fix);
  EXPECT_TRUE(config.action.smells.empty());
  EXPECT_EQ(config.gate.repeat_limit, 2u);
  EXPECT_TRUE(config.self_improvement.enabled);
  EXPECT_TRUE(config.accept.empty());
}

// An empty document is an empty table and yields exactly the defaults.
TEST(ConfigModelTest, EmptyTableIsTheBuiltInConfiguration) { EXPECT_EQ(read_ok(""), Config{}); }

// Setting one key leaves every sibling at its default, and an empty section such as [cache]
// changes nothing.
TEST(ConfigModelTest, AbsentKeysKeepTheirDefaultsWithinASection) {
  Config config = read_ok("[duplication]\nthreshold = 40\n");
  Config expected;
  expected.duplication.threshold = 40;
  EXPECT_EQ(config, expected);

  config = read_ok("[duplication.semantic]\nenabled = true\n");
  EXPECT_EQ(config.duplication.semantic, (SemanticDuplication{true, 82, 85, true}));

  config = read_ok("[dead_code]\nunused_imports = true\n[cache]\n[self_improvement]\n[action]\nboundaries = \"warning\"\n");
  EXPECT_TRUE(config.dead_code.unused_imports);
  EXPECT_FALSE(config.dead_code.unused_properties);
  EXPECT_FALSE(config.cache.enabled);
  EXPECT_TRUE(config.self_improvement.enabled);
  EXPECT_EQ(config.action.boundaries, ActionLevel::warning);
  EXPECT_EQ(config.action.cycles, ActionLevel::warning);
  EXPECT_EQ(config.action.duplication, ActionLevel::advisory);
  EXPECT_EQ(config.action.dead_code, ActionLevel::advisory);
}

// A present list replaces the default whole and keeps duplicates; the model neither merges nor
// removes repeats.
TEST(ConfigModelTest, PresentListsReplaceTheDefaultsWhole) {
  EXPECT_TRUE(read_ok("[duplication]\nexclude = []\n").duplication.exclude.empty());
  EXPECT_EQ(read_ok("[duplication]\nexclude = [\"a/**\", \"a/**\"]\n").duplication.exclude,
            (std::vector<std::string>{"a/**", "a/**"}));
}

// Scores accept up to 255 regardless of meaning, e.g. a comment_boost_score of 101, and zero is
// accepted for threshold and repeat_limit.
TEST(ConfigModelTest, BoundaryValuesThatAreAccepted) {
  EXPECT_EQ(read_ok("[duplication]\nthreshold = 0\n").duplication.threshold, 0u);
  EXPECT_EQ(read_ok("[duplication.semantic]\nmin_shape_score = 255\n").duplication.semantic.min_shape_score, 255);
  EXPECT_EQ(read_ok("[duplication.semantic]\nmin_shape_score = 100\n").duplication.semantic.min_shape_score, 100);
  EXPECT_EQ(read_ok("[duplication.semantic]\ncomment_boost_score = 101\n").duplication.semantic.comment_boost_score,
            101);
  EXPECT_EQ(read_ok("[gate]\nrepeat_limit = 0\n").gate.repeat_limit, 0u);
}

// Misspelt and miscased keys are skipped without changing anything: the result equals Config{}, so
// threshold keeps 50.
TEST(ConfigModelTest, UnknownAndMiscasedKeysAreSkipped) {
  Config config = read_ok("[duplication]\nthreshol = 10\nThreshold = 20\n[boundaries]\nnote = 1\n");
  EXPECT_EQ(config.duplication.threshold, 50u);
  EXPECT_EQ(config, Config{});
}

TEST(ConfigModelTest, DecoratorNamesAndFileGlobsAreDistinctLists) {
  Config config = read_ok("[dead_code]\nentrypoints = [\"app.route\"]\nentry_points = [\"scripts/*.py\"]\n");
  EXPECT_EQ(config.dead_code.entrypoints, std::vector<std::string>{"app.route"});
  EXPECT_EQ(config.dead_code.entry_points, std::vector<std::string>{"scripts/*.py"});
  EXPECT_TRUE(config.dead_code.entrypoint_names.empty());
  EXPECT_TRUE(config.dead_code.pyproject_entry_modules.empty());
}

// Entries come out in smell-kind order, not in the order written: god_module was written second
// yet comes first.
TEST(ConfigModelTest, ActionSmellLevelsAreKeptInKindOrder) {
  Config config = read_ok("[action.smells]\nlong_function = \"warning\"\ngod_module = \"info\"\n");
  std::vector<SmellActionMap::Entry> entries(config.action.smells.begin(), config.action.smells.end());
  EXPECT_EQ(entries, (std::vector<SmellActionMap::Entry>{{SmellKind::god_module, ActionLevel::info},
                                                         {SmellKind::long_function, ActionLevel::warning}}));
}

// Rules may be written as an array of tables (an extra key such as note is ignored), as a
// two-element array of from and to, or as an inline table, mixed in one list.
TEST(ConfigModelTest, ForbiddenRulesInTheirAcceptedForms) {
  Config config = read_ok(
      "[[boundaries.forbidden]]\nfrom = \"core\"\nto = \"api\"\nnote = \"ignored\"\n"
      "[[boundaries.forbidden]]\nfrom = \"db\"\nto = \"web\"\n");
  EXPECT_EQ(config.boundaries.forbidden, (std::vector<ForbiddenRule>{{"core", "api"}, {"db", "web"}}));

  config = read_ok("[boundaries]\nforbidden = [[\"core\", \"api\"], {from = \"a\", to = \"b\"}]\n");
  EXPECT_EQ(config.boundaries.forbidden, (std::vector<ForbiddenRule>{{"core", "api"}, {"a", "b"}}));
}

// Array positions map to fields in order and missing positions keep their defaults: action
// ["info", "warning"] sets cycles and duplication and leaves dead_code advisory, and the fifth
// value of dead_code sets unused_imports.
TEST(ConfigModelTest, SectionsWrittenAsArraysAreReadByPosition) {
  Config config = read_ok("gate = [7]\naction = [\"info\", \"warning\"]\nself_improvement = []\n"
                          "dead_code = [[\"app.route\"], [], [], [], true]\n");
  EXPECT_EQ(config.gate.repeat_limit, 7u);
  // The modules filled from pyproject.toml while loading take no position of their own.
  EXPECT_EQ(config.dead_code.entrypoints, std::vector<std::string>{"app.route"});
  EXPECT_TRUE(config.dead_code.unused_imports);
  EXPECT_TRUE(config.dead_code.pyproject_entry_modules.empty());
  EXPECT_EQ(config.action.cycles, ActionLevel::info);
  EXPECT_EQ(config.action.duplication, ActionLevel::warning);
  EXPECT_EQ(config.action.dead_code, ActionLevel::advisory);
  EXPECT_TRUE(config.self_improvement.enabled);
}

// Every key is kept, known or not, and sorted by bytes: "Zeta" comes before "cycles" because 'Z'
// (0x5A) sorts below 'c' (0x63).
TEST(ConfigModelTest, AcceptKeepsEveryKeyInByteOrder) {
  Config config = read_ok("[accept]\n\"smells/god_module\" = [\"app.registry\"]\nZeta = []\ncycles = [\"a\", \"b\"]\n");
  EXPECT_EQ(config.accept, (AcceptedFindings{{"Zeta", {}},
                                             {"cycles", {"a", "b"}},
                                             {"smells/god_module", {"app.registry"}}}));
}

struct ReadErrorCase {
  const char* toml;
  const char* error;
};

// Paths use dots for tables and [index] for array elements; when several keys are bad, the one
// written first in the document is reported, with a nested header counting where it stands.
TEST(ConfigModelTest, ReadErrorsNameTheKeyPath) {
  const ReadErrorCase cases[] = {
      {"[duplication]\nthreshold = -1\n",
       "duplication.threshold: invalid value: expected a non-negative integer, found -1"},
      {"[duplication]\nthreshold = 50.0\n",
       "duplication.threshold: invalid type: expected a non-negative integer, found float 50.0"},
      {"[duplication.semantic]\nmin_shape_score = 256\n",
       "duplication.semantic.min_shape_score: invalid value: expected an integer from 0 to 255, found 256"},
      {"[duplication.semantic]\nmin_shape_score = -1\n",
       "duplication.semantic.min_shape_score: invalid value: expected an integer from 0 to 255, found -1"},
      {"[duplication.semantic]\ncomment_boost_score = -1\n",
       "duplication.semantic.comment_boost_score: invalid value: expected an integer from 0 to 255, found -1"},
      {"exclude = \"**/gen/**\"\n",
       "exclude: invalid type: expected an array of strings, found string \"**/gen/**\""},
      {"roots = [\"src\", 3]\n", "roots[1]: invalid type: expected a string, found integer 3"},
      {"[cache]\nenabled = \"yes\"\n", "cache.enabled: invalid type: expected a boolean, found string \"yes\""},
      // Quoted with escapes, so that the diagnostic stays on one line.
      {"[cache]\nenabled = \"\"\"a\n\\\"b\\\\\"\"\"\n",
       "cache.enabled: invalid type: expected a boolean, found string \"a\\n\\\"b\\\\\""},
      {"cache = true\n", "cache: invalid type: expected struct Cache, found boolean true"},
      {"[action]\ncycles = \"must-fix\"\n",
       "action.cycles: unknown variant `must-fix`, expected one of `must_fix`, `warning`, `advisory`, `info`"},
      {"[action]\ndead_code = 1\n",
       "action.dead_code: invalid type: expected an action level name, found integer 1"},
      {"[action]\nsmells = \"info\"\n",
       "action.smells: invalid type: expected a table of smell kinds to action levels, found string \"info\""},
      {"[boundaries]\nforbidden = [[\"core\"]]\n",
       "boundaries.forbidden[0]: invalid length: struct ForbiddenRule takes 2 value(s), found 1"},
      {"[boundaries]\nforbidden = [[\"a\", \"b\"], [\"core\", \"api\", \"web\"]]\n",
       "boundaries.forbidden[1]: invalid length: struct ForbiddenRule takes 2 value(s), found 3"},
      {"[[boundaries.forbidden]]\nfrom = \"core\"\n", "boundaries.forbidden[0]: missing field `to`"},
      {"[[boundaries.forbidden]]\nfrom = \"core\"\nto = 1\n",
       "boundaries.forbidden[0].to: invalid type: expected a string, found integer 1"},
      {"[boundaries]\nforbidden = [\"core\"]\n",
       "boundaries.forbidden[0]: invalid type: expected struct ForbiddenRule, found string \"core\""},
      {"gate = [1, 2]\n", "gate: invalid length: struct Gate takes at most 1 value(s), found 2"},
      {"dead_code = [[], [], [], [], true, true, true, true, [\"x\"]]\n",
       "dead_code: invalid length: struct DeadCode takes at most 8 value(s), found 9"},
      {"gate = \"x\"\n", "gate: invalid type: expected struct Gate, found string \"x\""},
      {"[gate]\nrepeat_limit = -1\n", "gate.repeat_limit: invalid value: expected a non-negative integer, found -1"},
      {"[self_improvement]\nenabled = 0\n",
       "self_improvement.enabled: invalid type: expected a boolean, found integer 0"},
      {"accept = 3\n", "accept: invalid type: expected a table of accepted findings, found integer 3"},
      {"accept = [[\"x\"]]\n", "accept: invalid type: expected a table of accepted findings, found array"},
      {"[accept]\ndead_code = \"legacy\"\n",
       "accept.dead_code: invalid type: expected an array of strings, found string \"legacy\""},
      // The first bad key as written wins, not the first in byte order.
      {"[duplication]\nthreshold = -1\nmax_gap = \"x\"\n",
       "duplication.threshold: invalid value: expected a non-negative integer, found -1"},
      {"[gate]\nrepeat_limit = -1\n[cache]\nenabled = 1\n",
       "gate.repeat_limit: invalid value: expected a non-negative integer, found -1"},
      // A table opened through a nested header stands where that header stands.
      {"[duplication.semantic]\nmin_shape_score = 300\n[cache]\nenabled = 1\n[duplication]\nthreshold = -1\n",
       "duplication.semantic.min_shape_score: invalid value: expected an integer from 0 to 255, found 300"},
      {"[self_improvement]\nenabled = 1\n[[boundaries.forbidden]]\nfrom = 1\n",
       "self_improvement.enabled: invalid type: expected a boolean, found integer 1"},
  };
  for (const ReadErrorCase& test : cases) {
    auto config = read(test.toml);
    ASSERT_FALSE(config) << test.toml;
    // The whole chain must match exactly, so the key path prefix is part of each expected text.
    EXPECT_EQ(config.error().chain(), test.error) << test.toml;
  }
}

// Only the start and end of the list are checked, so a kind added between them leaves this test
// passing.
TEST(ConfigModelTest, UnknownSmellKindInActionListsEveryKind) {
  auto config = read("[action.smells]\nlong_functions = \"info\"\n");
  ASSERT_FALSE(config);
  std::string message = config.error().chain();
  EXPECT_TRUE(message.starts_with(
      "action.smells: unknown variant `long_functions`, expected one of `boolean_blindness`, `data_clump`, "))
      << message;
  EXPECT_TRUE(message.ends_with(", `tuple_packing`, `unnecessary_nested_if`")) << message;
}

// Deserializing a node that is not a table reports the record type with no key path, since the
// node is the root.
TEST(ConfigModelTest, NonTableConfigurationNamesTheRecord) {
  toml::table document = toml::parse("value = 5");
  auto config = deserialize_config(*document.get("value"));
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error().chain(), "invalid type: expected struct Config, found integer 5");
}

}  // namespace
}  // namespace ravlet
