// The configuration hash: fixed vectors of its parts, path equivalences, and sensitivity to
// every field of the configuration.

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "config/config.h"
#include "config/hash.h"
#include "config/load.h"
#include "support/temp_dir.h"

namespace ravlet {
namespace {

using testing::TempDir;

TEST(ConfigHashTest, CompressorVectors) {
  EXPECT_EQ(compress_bytes("abc"), 0x800f6fadd6111505ULL);
  EXPECT_EQ(compress_bytes("abcdefghijklmnopqrstuvwxyz"), 0x80f7e0a0a465772aULL);
  EXPECT_EQ(compress_bytes(""), 0xbc13060e2d1aac79ULL);
}

TEST(ConfigHashTest, CompressorReadsEveryByteOfEveryLength) {
  // Lengths on both sides of each branch: a changed last byte must change the value.
  std::string text(40, 'x');
  for (std::size_t length = 1; length <= text.size(); ++length) {
    std::string a = text.substr(0, length);
    std::string b = a;
    b.back() = 'y';
    EXPECT_NE(compress_bytes(a), compress_bytes(b)) << length;
    b = a;
    b.front() = 'y';
    EXPECT_NE(compress_bytes(a), compress_bytes(b)) << length;
  }
}

TEST(ConfigHashTest, TextVector) {
  ConfigHasher hasher;
  hasher.add_text("abc");
  EXPECT_EQ(hasher.state(), 0x541f3091a6122038ULL);
  EXPECT_EQ(hasher.finish(), 0x46984880e1507cc2ULL);
}

std::uint64_t path_state(std::string_view path) {
  ConfigHasher hasher;
  hasher.add_path(path);
  return hasher.state();
}

TEST(ConfigHashTest, PathVectorsAndEquivalences) {
  EXPECT_EQ(path_state("src"), 0x7d0f0bd6daa48a68ULL);
  EXPECT_EQ(path_state("C:\\x\\y"), 0x9892cc354fe21d86ULL);

  const std::pair<const char*, const char*> same[] = {
      {"src", "src\\"},
      {"src", "src/."},
      {"src", "src/"},
      {"a/b", "a//b"},
      {"a/b", "a/./b"},
      {"a/b", "a\\b"},
      {"C:\\x\\y", "c:/x/./y"},
      {"\\\\server\\share\\x", "//server/share/x"},
      {"\\\\?\\c:\\x", "\\\\?\\C:\\x"},
  };
  for (const auto& [a, b] : same) EXPECT_EQ(path_state(a), path_state(b)) << a << " vs " << b;

  const std::pair<const char*, const char*> different[] = {
      {"./src", "src"},
      {"a/b", "ab"},
      {"a/b", "a/b/.."},
      {"C:\\x", "\\\\?\\C:\\x"},
      {"\\\\?\\x\\a/b", "\\\\?\\x\\a\\b"},  // after a verbatim prefix only the backslash separates
      {"\\\\?\\x\\.\\a", "\\\\?\\x\\a"},    // and a single dot is a component
      {"\\\\?\\UNC\\server\\share", "\\\\server\\share"},
      {"\\\\.\\COM1", "\\\\server\\COM1"},
      {"\\\\server\\share", "\\\\server\\other"},
      {"C:x", "D:x"},
  };
  for (const auto& [a, b] : different) EXPECT_NE(path_state(a), path_state(b)) << a << " vs " << b;
}

TEST(ConfigHashTest, BuiltInConfigurationHashIsStable) {
  // Stored in the metrics files and compared across runs: this value must only change on purpose.
  EXPECT_EQ(config_hash(Config{}), 0x23ab434959c74952ULL);
}

TEST(ConfigHashTest, OrderMattersOnlyWhereTheConfigurationKeepsIt) {
  Config a;
  Config b;
  a.exclude = {"x/**", "y/**"};
  b.exclude = {"y/**", "x/**"};
  EXPECT_NE(config_hash(a), config_hash(b));

  a = Config{};
  b = Config{};
  a.exclude = {"ab", "c"};
  b.exclude = {"a", "bc"};
  EXPECT_NE(config_hash(a), config_hash(b));

  TempDir first;
  first.write("ravlet.toml",
              "[accept]\ncycles = [\"x\"]\ndead_code = [\"y\"]\n[action.smells]\ngod_module = \"info\"\n"
              "long_function = \"warning\"\n");
  TempDir second;
  second.write("ravlet.toml",
               "[action.smells]\nlong_function = \"warning\"\ngod_module = \"info\"\n[accept]\ndead_code = [\"y\"]\n"
               "cycles = [\"x\"]\n");
  EXPECT_EQ(config_hash(load_config(first.path()).config), config_hash(load_config(second.path()).config));
}

TEST(ConfigHashTest, RootsEnterInTheFormTheScanRootWasGiven) {
  TempDir dir;
  dir.write("ravlet.toml", "roots = [\"src\"]\n");
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  Config relative = load_config(".").config;
  std::filesystem::current_path(previous);
  Config absolute = load_config(dir.path()).config;
  EXPECT_NE(config_hash(relative), config_hash(absolute));
  EXPECT_EQ(config_hash(load_config(dir.path()).config), config_hash(absolute));
  EXPECT_EQ(config_hash(load_config(dir / ".").config), config_hash(absolute));

  // Without roots the scan root does not enter at all.
  TempDir plain_dir;
  std::filesystem::current_path(plain_dir.path());
  Config relative_plain = load_config(".").config;
  std::filesystem::current_path(previous);
  EXPECT_EQ(config_hash(relative_plain), config_hash(load_config(plain_dir.path()).config));

  Config trailing;
  trailing.roots = {"pkg/src/"};
  Config plain;
  plain.roots = {"pkg/src"};
  EXPECT_EQ(config_hash(trailing), config_hash(plain));
}

using Change = std::function<void(Config&)>;

std::vector<std::pair<std::string, Change>> every_field_change() {
  std::vector<std::pair<std::string, Change>> changes = {
      {"cache.enabled", [](Config& c) { c.cache.enabled = true; }},
      {"roots", [](Config& c) { c.roots = {"src"}; }},
      {"exclude", [](Config& c) { c.exclude = {"x"}; }},
      {"duplication.exclude", [](Config& c) { c.duplication.exclude.pop_back(); }},
      {"duplication.threshold", [](Config& c) { c.duplication.threshold = 51; }},
      {"duplication.max_gap", [](Config& c) { c.duplication.max_gap = 11; }},
      {"duplication.near_miss", [](Config& c) { c.duplication.near_miss = true; }},
      {"duplication.semantic.enabled", [](Config& c) { c.duplication.semantic.enabled = true; }},
      {"duplication.semantic.min_shape_score", [](Config& c) { c.duplication.semantic.min_shape_score = 83; }},
      {"duplication.semantic.comment_boost_score", [](Config& c) { c.duplication.semantic.comment_boost_score = 86; }},
      {"duplication.semantic.comment_required", [](Config& c) { c.duplication.semantic.comment_required = false; }},
      {"duplication.class_name_duplicates", [](Config& c) { c.duplication.class_name_duplicates = true; }},
      {"duplication.class_property_overlap_min", [](Config& c) { c.duplication.class_property_overlap_min = 5; }},
      {"dead_code.entrypoints", [](Config& c) { c.dead_code.entrypoints = {"x"}; }},
      {"dead_code.entrypoint_names", [](Config& c) { c.dead_code.entrypoint_names = {"x"}; }},
      {"dead_code.entrypoint_bases", [](Config& c) { c.dead_code.entrypoint_bases = {"x"}; }},
      {"dead_code.entry_points", [](Config& c) { c.dead_code.entry_points = {"x"}; }},
      {"dead_code.pyproject_entry_modules", [](Config& c) { c.dead_code.pyproject_entry_modules = {"x"}; }},
      {"dead_code.unused_imports", [](Config& c) { c.dead_code.unused_imports = true; }},
      {"dead_code.unused_methods", [](Config& c) { c.dead_code.unused_methods = true; }},
      {"dead_code.unused_properties", [](Config& c) { c.dead_code.unused_properties = true; }},
      {"dead_code.unused_variables", [](Config& c) { c.dead_code.unused_variables = true; }},
      {"cycles.exclude", [](Config& c) { c.cycles.exclude = {"x"}; }},
      {"boundaries.forbidden", [](Config& c) { c.boundaries.forbidden = {{"core", "api"}}; }},
      {"boundaries.forbidden swapped", [](Config& c) { c.boundaries.forbidden = {{"api", "core"}}; }},
      {"smells.enabled", [](Config& c) { c.smells.enabled = false; }},
      {"smells.exclude", [](Config& c) { c.smells.exclude = {"x"}; }},
      {"action.cycles", [](Config& c) { c.action.cycles = ActionLevel::info; }},
      {"action.duplication", [](Config& c) { c.action.duplication = ActionLevel::info; }},
      {"action.dead_code", [](Config& c) { c.action.dead_code = ActionLevel::info; }},
      {"action.boundaries", [](Config& c) { c.action.boundaries = ActionLevel::info; }},
      {"action.smells", [](Config& c) { c.action.smells.set(SmellKind::god_module, ActionLevel::info); }},
      {"gate.repeat_limit", [](Config& c) { c.gate.repeat_limit = 3; }},
      {"self_improvement.enabled", [](Config& c) { c.self_improvement.enabled = false; }},
      {"accept", [](Config& c) { c.accept = {{"cycles", {}}}; }},
      {"accept texts", [](Config& c) { c.accept = {{"cycles", {"x"}}}; }},
  };

  using Edit = std::function<void(Smells&)>;
  const std::pair<const char*, Edit> smell_edits[] = {
      {"enabled", [](Smells& s) { s.enabled = false; }},
      {"exclude", [](Smells& s) { s.exclude = {"x"}; }},
      {"disabled", [](Smells& s) { s.disabled.pop_back(); }},
      {"rules", [](Smells& s) { s.rules.set(SmellKind::god_module, ActionLevel::info); }},
      {"max_cyclomatic", [](Smells& s) { ++s.max_cyclomatic; }},
      {"max_cognitive", [](Smells& s) { ++s.max_cognitive; }},
      {"max_function_lines", [](Smells& s) { ++s.max_function_lines; }},
      {"max_nesting", [](Smells& s) { ++s.max_nesting; }},
      {"max_params", [](Smells& s) { ++s.max_params; }},
      {"max_returns", [](Smells& s) { ++s.max_returns; }},
      {"max_class_methods", [](Smells& s) { ++s.max_class_methods; }},
      {"max_chain_depth", [](Smells& s) { ++s.max_chain_depth; }},
      {"data_clump_min_fields", [](Smells& s) { ++s.data_clump_min_fields; }},
      {"data_clump_min_occurrences", [](Smells& s) { ++s.data_clump_min_occurrences; }},
      {"shotgun_blast_threshold", [](Smells& s) { ++s.shotgun_blast_threshold; }},
      {"god_module_fan", [](Smells& s) { ++s.god_module_fan; }},
      {"magic_numbers", [](Smells& s) { s.magic_numbers = !s.magic_numbers; }},
      {"narrating_code", [](Smells& s) { s.narrating_code = !s.narrating_code; }},
      {"min_comment_lines", [](Smells& s) { ++s.min_comment_lines; }},
      {"max_comment_ratio_percent", [](Smells& s) { ++s.max_comment_ratio_percent; }},
      {"cyclomatic_complexity", [](Smells& s) { s.cyclomatic_complexity = !s.cyclomatic_complexity; }},
      {"long_function", [](Smells& s) { s.long_function = !s.long_function; }},
      {"large_class", [](Smells& s) { s.large_class = !s.large_class; }},
      {"long_parameter_list", [](Smells& s) { s.long_parameter_list = !s.long_parameter_list; }},
      {"too_many_returns", [](Smells& s) { s.too_many_returns = !s.too_many_returns; }},
      {"split_variable", [](Smells& s) { s.split_variable = !s.split_variable; }},
      {"split_variable_min_assigns", [](Smells& s) { ++s.split_variable_min_assigns; }},
      {"loose_typing", [](Smells& s) { s.loose_typing = !s.loose_typing; }},
      {"loose_typing_strictness", [](Smells& s) { s.loose_typing_strictness = Strictness::high; }},
      {"magic_string_default", [](Smells& s) { s.magic_string_default = !s.magic_string_default; }},
      {"max_bool_params", [](Smells& s) { ++s.max_bool_params; }},
      {"tuple_packing", [](Smells& s) { s.tuple_packing = !s.tuple_packing; }},
      {"max_tuple_return", [](Smells& s) { ++s.max_tuple_return; }},
      {"param_mutation", [](Smells& s) { s.param_mutation = !s.param_mutation; }},
      {"param_attr_mutation", [](Smells& s) { s.param_attr_mutation = !s.param_attr_mutation; }},
      {"param_reassignment", [](Smells& s) { s.param_reassignment = !s.param_reassignment; }},
      {"implicit_schema_min_keys", [](Smells& s) { ++s.implicit_schema_min_keys; }},
      {"literal_membership", [](Smells& s) { s.literal_membership = !s.literal_membership; }},
      {"max_nested_function_lines", [](Smells& s) { ++s.max_nested_function_lines; }},
  };
  for (Language language : kAllLanguages) {
    for (const auto& [field, edit] : smell_edits) {
      changes.emplace_back(fmt::format("smells.{}.{}", language_display_name(language), field),
                           [language, edit](Config& c) { edit(c.smells.for_language(language)); });
    }
  }
  return changes;
}

TEST(ConfigHashTest, EveryFieldTakesPart) {
  const std::uint64_t base = config_hash(Config{});
  std::set<std::uint64_t> seen{base};
  for (const auto& [name, change] : every_field_change()) {
    Config config;
    change(config);
    ASSERT_NE(config, Config{}) << name;
    std::uint64_t hash = config_hash(config);
    // Distinct from the base and from every other single change, so no two fields alias.
    EXPECT_TRUE(seen.insert(hash).second) << name;
  }
}

TEST(ConfigHashTest, EveryFieldKeepsItsPlace) {
  // A field fed at another position changes the hash of a configuration that differs in it alone,
  // even where its neighbours hold the same value.
  ConfigHasher digest;
  for (const auto& [name, change] : every_field_change()) {
    Config config;
    change(config);
    digest.add(config_hash(config));
  }
  EXPECT_EQ(digest.finish(), 0x3e88e6ea37bf1c73ULL);
}

}  // namespace
}  // namespace ravlet
