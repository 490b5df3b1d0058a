/*
 * Checks the registry that maps languages and paths to compiled profiles. Python resolves to the
 * descriptor python_profile returns, and a path picks a profile by its last extension,
 * case-sensitively. The descriptor's grammar, visitor and generated-file test all work when
 * reached through it. Languages format by name, and asking for a language with no compiled profile
 * ends the process.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <tree_sitter/api.h>

#include "findings/language_format.h"
#include "profiles/registry.h"

namespace ravlet {
namespace {

TEST(RegistryTest, PythonProfileDescribesPythonSources) {
  const CompiledProfile& profile = profile_for(Language::Python);
  // Compares addresses: the compiled profile refers to the very descriptor python_profile returns,
  // not an equal copy.
  EXPECT_EQ(&profile.descriptor, &python_profile());
  EXPECT_EQ(profile.descriptor.language, Language::Python);
  EXPECT_EQ(std::vector<std::string_view>(profile.descriptor.extensions.begin(), profile.descriptor.extensions.end()),
            (std::vector<std::string_view>{"py", "pyi"}));
  // Python's module semantics ignore no import edge, even between empty names.
  EXPECT_FALSE(profile.module_semantics.ignores_import_edge("pkg.a", "pkg.b"));
  EXPECT_FALSE(profile.module_semantics.ignores_import_edge("", ""));
}

TEST(RegistryTest, PathsFindTheProfileByTheirLastExtension) {
  const CompiledProfile* python = &profile_for(Language::Python);
  struct Case {
    std::string_view path;
    const CompiledProfile* expected;
  };
  // Only the last extension counts, and case matters: `a.py.txt` and `a.Py` match nothing, and
  // neither do a bare `.py` file name, a trailing dot or a name without a dot.
  const Case cases[] = {
      {"a.py", python},     {"pkg.d/b.pyi", python}, {"a.py.txt", nullptr}, {"a.Py", nullptr},
      {"pkg/.py", nullptr}, {"a.", nullptr},         {"py", nullptr},       {"", nullptr},
  };
  for (const Case& test : cases) EXPECT_EQ(profile_for_path(test.path), test.expected) << test.path;
}

// The crawl and the parse driver reach the grammar, the visitor and the generated-file test only
// through the descriptor, so each must work when called from there.
TEST(RegistryTest, PythonDescriptorParsesAndReducesFiles) {
  const LanguageProfile& profile = python_profile();
  std::string source = "def f():\n    return 1\n";
  TSParser* parser = ts_parser_new();
  ASSERT_TRUE(ts_parser_set_language(parser, profile.grammar()));
  TSTree* tree = ts_parser_parse_string(parser, nullptr, source.data(), static_cast<std::uint32_t>(source.size()));
  SourceFacts facts = walk_syntax_tree(ts_tree_root_node(tree), source, "mod", profile.visitor);
  ts_tree_delete(tree);
  ts_parser_delete(parser);
  ASSERT_EQ(facts.functions.size(), 1u);
  EXPECT_EQ(facts.functions[0].name, "f");

  // Null second argument: the path rule alone decides here.
  EXPECT_TRUE(profile.is_generated_file("pkg/fastjsonschema_validations.py", nullptr));
  EXPECT_FALSE(profile.is_generated_file("pkg/validations.py", nullptr));
}

TEST(RegistryTest, LanguagesDisplayTheirNamesWhateverTheWidth) {
  EXPECT_EQ(fmt::format("{}|{}|{}|{}", Language::Python, Language::JavaScript, Language::TypeScript, Language::Rust),
            "Python|JavaScript|TypeScript|Rust");
  // Width and alignment are ignored: `{:>12}` still prints `Rust` with no padding.
  EXPECT_EQ(fmt::format("[{:>12}] [{:<8}]", Language::Rust, Language::Python), "[Rust] [Python]");
}

TEST(RegistryDeathTest, LanguagesWithoutAProfileEndTheProcess) {
  // The death message names the language that has no profile.
  EXPECT_DEATH(profile_for(Language::JavaScript), "missing compiled-in profile for JavaScript");
  EXPECT_DEATH(profile_for(Language::Rust), "missing compiled-in profile for Rust");
}

}  // namespace
}  // namespace ravlet
