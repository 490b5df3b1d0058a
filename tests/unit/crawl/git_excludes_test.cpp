/*
 * Tests find_global_excludes_file and find_info_exclude_file against Git configuration files and
 * repository layouts written to temporary folders. The first test builds a UserGitEnvironment from
 * a home folder and an optional XDG folder, expecting ~/.gitconfig to win over the XDG
 * configuration and a default location when core.excludesFile is not set in [core]. The second
 * checks plain, linked work-tree and module .git layouts.
 */
#include "crawl/git_excludes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace ravlet {
namespace {

struct ConfigFile {
  std::string_view path;  // below the home folder
  std::string_view content;
};

struct GlobalCase {
  std::string_view name;
  std::vector<ConfigFile> files;
  bool xdg_set;                    // XDG_CONFIG_HOME points at <home>/xdg
  // Absent means no file is expected at all.
  std::optional<std::string> expected;  // "~" stands for the home folder
};

TEST(GitExcludes, GlobalExcludesFileComesFromTheUsersConfiguration) {
  const GlobalCase cases[] = {
      {"default location", {}, false, "~/.config/git/ignore"},
      {"default location under XDG_CONFIG_HOME", {}, true, "~/xdg/git/ignore"},
      {"core.excludesFile with a home-relative path",
       {{".gitconfig", "[user]\n\tname = x\n[core]\n\texcludesFile = ~/global.ignore\n"}}, false, "~/global.ignore"},
      {"section and key in any case, a quoted value, a comment",
       {{".gitconfig", "[Core]\n  ExcludesFile = \"/abs/with space\" ; note\n"}}, false, "/abs/with space"},
      {"~/.gitconfig wins over the XDG configuration",
       {{"xdg/git/config", "[core]\nexcludesfile = /from/xdg\n"}, {".gitconfig", "[core]\nexcludesfile = /from/home\n"}},
       true, "/from/home"},
      {"the XDG configuration alone", {{"xdg/git/config", "[core]\nexcludesfile = /from/xdg\n"}}, true, "/from/xdg"},
      {"a key outside [core] does not count", {{".gitconfig", "[other]\nexcludesfile = /nope\n"}}, false,
       "~/.config/git/ignore"},
  };
  for (const GlobalCase& test : cases) {
    testing::TempDir home;
    for (const ConfigFile& file : test.files) home.write(file.path, file.content);
    UserGitEnvironment environment{home.path(), std::nullopt};
    if (test.xdg_set) environment.xdg_config_home = home / "xdg";
    std::optional<std::string> expected = test.expected;
    // Only a leading "~/" is rewritten to the temporary home; absolute expectations are compared
    // as written.
    if (expected && expected->starts_with("~/")) expected = home / expected->substr(2);
    EXPECT_EQ(find_global_excludes_file(environment), expected) << test.name;
  }
  // With no home folder there is not even a default location.
  EXPECT_EQ(find_global_excludes_file(UserGitEnvironment{}), std::nullopt);
}

TEST(GitExcludes, InfoExcludeOfARepository) {
  testing::TempDir tree;
  tree.write("plain/.git/HEAD");
  tree.write("linked/.git", "gitdir: ../store/.git/worktrees/w\n");
  tree.write("store/.git/worktrees/w/commondir", "../..\n");
  tree.write("module/.git", "gitdir: ../store/.git/modules/m\n");
  tree.make_directory("store/.git/modules/m");
  tree.make_directory("none");

  // Existence of info/exclude is not checked: none of these trees has one, yet a path comes back.
  EXPECT_EQ(find_info_exclude_file(tree / "plain"), tree / "plain/.git/info/exclude");
  // The gitdir line is followed, then commondir "../.." is applied, and the ".." segments stay
  // unresolved in the result.
  EXPECT_EQ(find_info_exclude_file(tree / "linked"), tree / "linked/../store/.git/worktrees/w/../../info/exclude");
  // Without a commondir file, info/exclude sits directly in the gitdir.
  EXPECT_EQ(find_info_exclude_file(tree / "module"), tree / "module/../store/.git/modules/m/info/exclude");
  // A folder without .git gives no path.
  EXPECT_EQ(find_info_exclude_file(tree / "none"), std::nullopt);
}

}  // namespace
}  // namespace ravlet
