// The configuration hash: fixed vectors of its parts, path equivalences, and sensitivity to
// every field of the configuration.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>

#include <fmt/ranges.h>
#include <toml++/toml.h>

#include "config/config.h"
#include "config/config_toml.h"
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

  a = Config{};
  b = Config{};
  a.boundaries.forbidden = {{"core", "api"}};
  b.boundaries.forbidden = {{"api", "core"}};
  EXPECT_NE(config_hash(a), config_hash(b));

  a = Config{};
  b = Config{};
  a.accept = {{"cycles", {}}};
  b.accept = {{"cycles", {"x"}}};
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

struct FieldChange {
  std::string name;
  Config config;
};

// Values to try in place of one the configuration holds, by its TOML shape: the first that reads
// back as a different configuration is taken. Strings are action levels, strictness names or
// free text; an empty array holds texts or forbidden rules; an empty table maps smell kinds to
// levels or finding kinds to accepted texts.
std::vector<std::unique_ptr<toml::node>> candidate_values(const toml::node& value) {
  std::vector<std::unique_ptr<toml::node>> candidates;
  auto add = [&](auto made) { candidates.push_back(std::make_unique<decltype(made)>(std::move(made))); };
  if (const auto* flag = value.as_boolean()) add(toml::value<bool>(!flag->get()));
  if (const auto* count = value.as_integer()) add(toml::value<std::int64_t>(count->get() + 1));
  if (value.is_string()) {
    for (const char* text : {"info", "high", "x"}) add(toml::value<std::string>(text));
  }
  if (const auto* array = value.as_array()) {
    if (array->empty()) {
      add(toml::array{"x"});
      add(toml::array{toml::table{{"from", "a"}, {"to", "b"}}});
    } else {
      toml::array shorter = *array;
      shorter.erase(shorter.end() - 1);
      add(std::move(shorter));
    }
  }
  if (const auto* table = value.as_table(); table != nullptr && table->empty()) {
    add(toml::table{{"god_module", "info"}});
    add(toml::table{{"cycles", toml::array{}}});
  }
  return candidates;
}

// Every value of `table` below `path`, nested tables opened.
void collect_value_paths(const toml::table& table, const std::vector<std::string>& path,
                         std::vector<std::vector<std::string>>& out) {
  for (const auto& [key, value] : table) {
    std::vector<std::string> here = path;
    here.emplace_back(key.str());
    const toml::table* nested = value.as_table();
    if (nested != nullptr && !nested->empty()) {
      collect_value_paths(*nested, here, out);
    } else {
      out.push_back(std::move(here));
    }
  }
}

// One change for each value that the built-in configuration writes, found by walking what it
// writes, so that a field added later takes part here without a word; then the values that the
// file never holds, filled while loading.
std::vector<FieldChange> every_field_change() {
  const toml::table written = serialize_config(Config{});
  std::vector<std::vector<std::string>> paths;
  collect_value_paths(written, {}, paths);
  std::vector<FieldChange> changes;
  for (const std::vector<std::string>& path : paths) {
    const std::string name = fmt::format("{}", fmt::join(path, "."));
    toml::table edited = written;
    toml::table* parent = &edited;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) parent = parent->get(path[i])->as_table();
    std::optional<Config> changed;
    for (std::unique_ptr<toml::node>& candidate : candidate_values(*parent->get(path.back()))) {
      parent->insert_or_assign(path.back(), std::move(*candidate));
      Expected<Config> read = deserialize_config(edited);
      if (read && *read != Config{}) {
        changed = std::move(*read);
        break;
      }
    }
    if (!changed) {
      ADD_FAILURE() << "no changed value of " << name << " reads back";
      continue;
    }
    changes.push_back({name, std::move(*changed)});
  }

  auto add = [&](std::string name, auto change) {
    Config config;
    change(config);
    changes.push_back({std::move(name), std::move(config)});
  };
  add("dead_code.pyproject_entry_modules", [](Config& c) { c.dead_code.pyproject_entry_modules = {"x"}; });
  for (Language language : kAllLanguages) {
    add(fmt::format("smells.{}.rules", language_display_name(language)), [language](Config& c) {
      c.smells.for_language(language).rules.set(SmellKind::god_module, ActionLevel::info);
    });
  }
  return changes;
}

TEST(ConfigHashTest, EveryFieldTakesPart) {
  const std::uint64_t base = config_hash(Config{});
  std::set<std::uint64_t> seen{base};
  for (const auto& [name, config] : every_field_change()) {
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
  for (const auto& [name, config] : every_field_change()) digest.add(config_hash(config));
  EXPECT_EQ(digest.finish(), 0x6e8ce359da0dd399ULL);
}

}  // namespace
}  // namespace ravlet
