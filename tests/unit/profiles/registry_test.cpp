#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "findings/language_format.h"
#include "profiles/registry.h"

namespace ravlet {
namespace {

TEST(RegistryTest, PythonProfileDescribesPythonSources) {
  const CompiledProfile& profile = profile_for(Language::Python);
  EXPECT_EQ(&profile.descriptor, &python_profile());
  EXPECT_EQ(profile.descriptor.language, Language::Python);
  EXPECT_EQ(std::vector<std::string_view>(profile.descriptor.extensions.begin(), profile.descriptor.extensions.end()),
            (std::vector<std::string_view>{"py", "pyi"}));
  EXPECT_FALSE(profile.module_semantics.ignores_import_edge("pkg.a", "pkg.b"));
  EXPECT_FALSE(profile.module_semantics.ignores_import_edge("", ""));
}

TEST(RegistryTest, LanguagesDisplayTheirNamesWhateverTheWidth) {
  EXPECT_EQ(fmt::format("{}|{}|{}|{}", Language::Python, Language::JavaScript, Language::TypeScript, Language::Rust),
            "Python|JavaScript|TypeScript|Rust");
  EXPECT_EQ(fmt::format("[{:>12}] [{:<8}]", Language::Rust, Language::Python), "[Rust] [Python]");
}

TEST(RegistryDeathTest, LanguagesWithoutAProfileEndTheProcess) {
  EXPECT_DEATH(profile_for(Language::JavaScript), "missing compiled-in profile for JavaScript");
  EXPECT_DEATH(profile_for(Language::Rust), "missing compiled-in profile for Rust");
}

}  // namespace
}  // namespace ravlet
