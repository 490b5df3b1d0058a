/*
 * Checks how the user's Git files are found from an environment snapshot. It covers the global
 * excludes file, taken from core.excludesFile in the global configuration or else its default
 * location. It also covers the candidate configuration and excludes files under home,
 * user_profile, home_drive plus home_path and xdg_config_home, the switches for the system
 * configuration, and home-relative path expansion. It then covers the ignore files named in Git's
 * configuration listing and the info/exclude file of plain, linked and submodule repositories.
 * Each case writes its files into a fresh temporary folder and compares paths in the platform's
 * spelling.
 */
#include "git_files/repository_folders.h"
#include "git_files/user_files.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/temp_dir.h"
#include "util/path_components.h"

namespace ravlet {
namespace {

// A configuration file to write under the temporary home before a case runs.
struct ConfigFile {
  std::string_view path;  // below the home folder
  std::string_view content;
};

// One global-excludes case: the files placed under the temporary home, whether XDG is set, the
// optional GIT_CONFIG_GLOBAL value and the expected file.
struct GlobalCase {
  std::string_view name;
  std::vector<ConfigFile> files;
  bool xdg_set;                    // XDG_CONFIG_HOME points at <home>/xdg
  std::optional<std::string> expected;  // "~" stands for the home folder
  std::optional<std::string> config_global = std::nullopt;  // GIT_CONFIG_GLOBAL, "~" as above
};

TEST(GitFiles, GlobalExcludesFileComesFromTheUsersConfiguration) {
  // Precedence shown by the cases: ~/.gitconfig overrides the XDG file, and GIT_CONFIG_GLOBAL
  // replaces both. An empty GIT_CONFIG_GLOBAL reads no global file, so the default location is
  // used. Section and key names match in any case, a quoted value keeps its inner space, and a
  // trailing "; note" is dropped.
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
      {"GIT_CONFIG_GLOBAL names the one file read",
       {{".gitconfig", "[core]\nexcludesfile = /from/home\n"}, {"named", "[core]\nexcludesfile = /from/named\n"}},
       false, "/from/named", "~/named"},
      {"GIT_CONFIG_GLOBAL set but empty: no global file, the default location",
       {{".gitconfig", "[core]\nexcludesfile = /from/home\n"}}, false, "~/.config/git/ignore", ""},
  };
  // Paths come back in the platform's spelling.
  auto in_home = [](const testing::TempDir& home, std::optional<std::string> path) {
    // A "~/" prefix is replaced by the temporary home, so "~/named" becomes <home>/named. Other
    // paths, the empty string and nullopt pass through, and a non-null path is respelled.
    if (path && path->starts_with("~/")) return std::optional(home / path->substr(2));
    if (path) path = platform_path_spelling(*path);
    return path;
  };
  for (const GlobalCase& test : cases) {
    testing::TempDir home;
    for (const ConfigFile& file : test.files) home.write(file.path, file.content);
    // Only the home is set here; the XDG folder and GIT_CONFIG_GLOBAL are added per case.
    UserGitEnvironment environment{.home = home.path()};
    if (test.xdg_set) environment.xdg_config_home = home / "xdg";
    environment.config_global = in_home(home, test.config_global);
    EXPECT_EQ(find_global_excludes_file(environment), in_home(home, test.expected)) << test.name;
  }
  // With nothing known, not even a home, no file can be named.
  EXPECT_EQ(find_global_excludes_file(UserGitEnvironment{}), std::nullopt);
  // Without HOME, Git on Windows takes USERPROFILE.
  EXPECT_EQ(find_global_excludes_file(UserGitEnvironment{.home = "", .user_profile = "/profile"}),
            platform_path_spelling("/profile/.config/git/ignore"));
}

TEST(GitFiles, EveryFileGitMayTakeForTheUsersOwn) {
  // Setting every home-like field at once shows the order of the candidates: XDG first, then home,
  // user_profile and home_drive joined to home_path. Each home gives .gitconfig before
  // .config/git/config.
  const UserGitEnvironment windows{.home = "/h", .user_profile = "/p", .home_drive = "C:", .home_path = "/d",
                                   .xdg_config_home = "/x"};
  // Joined in the platform's spelling.
  const auto spelled = [](std::vector<std::string> paths) {
    for (std::string& path : paths) path = platform_path_spelling(path);
    return paths;
  };
  EXPECT_EQ(possible_global_configuration_files(windows),
            spelled({"/x/git/config", "/h/.gitconfig", "/h/.config/git/config", "/p/.gitconfig",
                     "/p/.config/git/config", "C:/d/.gitconfig", "C:/d/.config/git/config"}));
  // The excludes candidates have no counterpart to .gitconfig, so each home adds only
  // .config/git/ignore.
  EXPECT_EQ(possible_global_excludes_files(windows),
            spelled({"/x/git/ignore", "/h/.config/git/ignore", "/p/.config/git/ignore", "C:/d/.config/git/ignore"}));
  // A non-empty config_global replaces every other candidate; set to empty, it leaves none.
  EXPECT_EQ(possible_global_configuration_files(UserGitEnvironment{.home = "/h", .config_global = "/g"}),
            (std::vector<std::string>{"/g"}));
  EXPECT_EQ(possible_global_configuration_files(UserGitEnvironment{.home = "/h", .config_global = ""}),
            (std::vector<std::string>{}));

  struct SystemCase {
    std::optional<std::string> nosystem;
    bool reads;
  };
  // Values such as 1, TRUE and on skip the system file, while 0, empty and unset keep reading it.
  for (const SystemCase& test : {SystemCase{std::nullopt, true}, SystemCase{"1", false}, SystemCase{"TRUE", false},
                                 SystemCase{"on", false}, SystemCase{"0", true}, SystemCase{"", true}}) {
    EXPECT_EQ(reads_system_configuration(UserGitEnvironment{.config_nosystem = test.nosystem}), test.reads)
        << test.nosystem.value_or("(unset)");
  }
  // An empty config_system names no system file.
  EXPECT_EQ(named_system_configuration_file(UserGitEnvironment{.config_system = ""}), std::nullopt);

  // Only "~/" is expanded, and only when a home is given. "~other/" gives nullopt, while an
  // absolute path needs no home.
  EXPECT_EQ(expand_user_path("~/x/y", "/h"), platform_path_spelling("/h/x/y"));
  EXPECT_EQ(expand_user_path("~/x", std::nullopt), std::nullopt);
  EXPECT_EQ(expand_user_path("~other/x", "/h"), std::nullopt);
  EXPECT_EQ(expand_user_path("/abs/x", std::nullopt), platform_path_spelling("/abs/x"));
  // An index_file set even to empty already counts as moving the repository; a home alone does
  // not.
  EXPECT_TRUE(environment_moves_repository(UserGitEnvironment{.index_file = ""}));
  EXPECT_FALSE(environment_moves_repository(UserGitEnvironment{.home = "/h"}));
}

// Git's listing names the setting in lower case, once per file that sets it; the last one counts.
// "{abs}" stands for an absolute folder, "{home}" for the home.
TEST(GitFiles, IgnoreFilesOutsideTheTreeAsGitsListingNamesThem) {
  // listing holds NUL-terminated records, each a key, a newline and then the value; a record with
  // no newline has no value.
  struct Case {
    std::string_view name;
    std::string_view listing;
    bool home_known;
    std::optional<std::string_view> configured;  // the file core.excludesFile adds; "-": cannot be told
  };
  using namespace std::string_view_literals;
  // The last setting wins, and an empty or missing value clears it to no configured file. "~/"
  // needs a known home, "~other" cannot be resolved, and a relative path is resolved against the
  // top directory. "-" means the whole result is nullopt.
  const Case cases[] = {
      {"not set", "core.bare\nfalse\0"sv, true, std::nullopt},
      {"the last of several",
       "core.excludesfile\n{abs}/first\0user.name\nx\0core.excludesfile\n{abs}/last\0"sv, true, "{abs}/last"},
      {"in the home", "core.excludesfile\n~/ignore\0"sv, true, "{home}/ignore"},
      {"in the home, with no home known", "core.excludesfile\n~/ignore\0"sv, false, "-"},
      {"in another user's home", "core.excludesfile\n~other/ignore\0"sv, true, "-"},
      {"relative: from the top directory, where Git runs", "core.excludesfile\nrules/ignore\0"sv, true,
       "{abs}/top/rules/ignore"},
      {"empty: no file", "core.excludesfile\n{abs}/set\0core.excludesfile\n\0"sv, true, std::nullopt},
      {"without a value: no file", "core.excludesfile\0"sv, true, std::nullopt},
  };
  testing::TempDir folder;
  testing::TempDir home;
  // Replaces each {abs} and {home} marker with the temporary folder in forward slashes, so both
  // listings and expected paths hold forward-slash absolute paths.
  const auto filled = [&](std::string_view text) {
    std::string out(text);
    for (auto [mark, value] : {std::pair{"{abs}"sv, folder.path()}, std::pair{"{home}"sv, home.path()}}) {
      for (std::size_t at = out.find(mark); at != std::string::npos; at = out.find(mark)) {
        out.replace(at, mark.size(), with_forward_slashes(value));
      }
    }
    return out;
  };
  const std::string top = folder / "top";
  // Both directories given to GitDirectories are the same .git folder, as in a plain repository.
  const GitDirectories git{folder / "top/.git", folder / "top/.git"};
  const std::vector<std::string> global = {folder / "global/ignore"};
  for (const Case& c : cases) {
    std::optional<std::vector<std::string>> expected;
    // When the configured file can be resolved, the result lists info/exclude, then the global
    // file, then the configured one if any. When it cannot be resolved, the whole result is
    // nullopt rather than a shorter list.
    if (c.configured != "-") {
      expected = {info_exclude_file(git), global[0]};
      if (c.configured) expected->push_back(platform_path_spelling(filled(*c.configured)));
    }
    const std::optional<std::string> known_home = c.home_known ? std::optional(home.path()) : std::nullopt;
    EXPECT_EQ(ignore_files_outside_tree(top, filled(c.listing), git, known_home, global), expected) << c.name;
  }
}

// A .git file is read only in the form "gitdir: " followed by a path, so a leading space or a
// missing space after the colon gives nullopt. A commondir file inside a git directory moves
// info/exclude to the shared folder, and its CRLF ending is accepted.
TEST(GitFiles, InfoExcludeOfARepository) {
  testing::TempDir tree;
  tree.write("plain/.git/HEAD");
  tree.write("linked/.git", "gitdir: ../store/.git/worktrees/w\n");
  tree.write("store/.git/worktrees/w/commondir", "../..\n");
  tree.write("module/.git", "gitdir: ../store/.git/modules/m\n");
  tree.make_directory("store/.git/modules/m");
  tree.make_directory("none");
  // A ".git" folder that shares another's, as a linked work tree's own folder moved into place.
  tree.write("folder/.git/HEAD");
  tree.write("folder/.git/commondir", "../../store/.git\r\n");
  // Git takes ".git" files in one exact form only.
  tree.write("spaced/.git", " gitdir: ../store/.git\n");
  tree.write("unspaced/.git", "gitdir:../store/.git\n");
  auto find_info_exclude_file = [](const std::string& top) -> std::optional<std::string> {
    std::optional<GitDirectories> git = find_git_directories(top);
    if (!git) return std::nullopt;
    return info_exclude_file(*git);
  };

  EXPECT_EQ(find_info_exclude_file(tree / "plain"), tree / "plain/.git/info/exclude");
  // The linked work tree's git directory holds commondir "../..", so info/exclude comes from the
  // store's .git. The path is joined as written, not normalised.
  EXPECT_EQ(find_info_exclude_file(tree / "linked"), tree / "linked/../store/.git/worktrees/w/../../info/exclude");
  // The submodule's git directory has no commondir, so info/exclude stays inside modules/m.
  EXPECT_EQ(find_info_exclude_file(tree / "module"), tree / "module/../store/.git/modules/m/info/exclude");
  // A folder with no .git entry gives nullopt.
  EXPECT_EQ(find_info_exclude_file(tree / "none"), std::nullopt);
  EXPECT_EQ(find_info_exclude_file(tree / "folder"), tree / "folder/.git/../../store/.git/info/exclude");
  EXPECT_EQ(find_info_exclude_file(tree / "spaced"), std::nullopt);
  EXPECT_EQ(find_info_exclude_file(tree / "unspaced"), std::nullopt);
}

}  // namespace
}  // namespace ravlet
