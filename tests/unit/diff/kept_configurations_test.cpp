/*
 * Tests KeptConfigurations, which returns a repository's configuration and reuses an earlier
 * answer while no file Git may read has changed, instead of running Git's listing again. The
 * fixture places the repository file, a global file and a system file in temporary folders. It
 * hands the object a ConfigurationQueries bundle made of three callbacks: a listing that counts
 * its calls and can be made to fail, a layout, and a system-file lookup. Each test tells a reused
 * answer from a fresh one by comparing queries_ with reused(). The last test checks
 * unreadable_configuration_file, which takes a file name out of Git's error text.
 */
#include "diff/kept_configurations.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "support/system.h"
#include "support/temp_dir.h"

namespace ravlet {
namespace {

using testing::TempDir;

// Each field is followed by a NUL byte, the shape of a NUL-separated listing: {"a", "b"} gives
// "a\0b\0".
std::string records(std::initializer_list<std::string_view> fields) {
  std::string text;
  for (std::string_view field : fields) {
    text += field;
    // The terminator follows every field, the last one too, so an empty list gives an empty
    // string.
    text.push_back('\0');
  }
  return text;
}

// A repository whose configuration Git would read from its own file, a global file and a
// system file, each of the test's own; `listing` stands in for Git's answer.
class KeptConfigurationsTest : public ::testing::Test {
 public:
  // The table tests call SetUp again for each case so that every case starts from the same files
  // and fields; queries_ is not reset here, so those loops zero it themselves.
  void SetUp() override {
    std::filesystem::create_directories(repo_ / ".git");
    repo_.write(".git/config", "[core]\n\tbare = false\n");
    elsewhere_.write("global", "[user]\n\tname = a\n");
    elsewhere_.write("system", "");
    // Both paths lie in elsewhere_, so the tests can rewrite, link or empty them.
    environment_ = UserGitEnvironment{.config_global = elsewhere_ / "global", .config_system = elsewhere_ / "system"};
    // The layout puts the repository at repo_ with its .git folder; tests replace or reset it to
    // model Git finding another repository or none.
    layout_ = GitLayout{repo_.path(), repo_ / ".git", repo_ / ".git"};
    // Each origin record ("file:…" or "command line:") is followed by a "key\nvalue" record; the
    // first test expects the answer to keep only the key-value records, in order.
    listing_ = records({"file:" + elsewhere_ / "global", "user.name\na", "file:.git/config", "core.bare\nfalse",
                        "command line:", "core.quotepath\nfalse"});
  }
  std::string ask(KeptConfigurations& configurations) {
    // The lambda reads system_file_ at call time, so a test can change it between asks.
    Expected<std::string> config = configurations.configuration(repo_.path(), queries([this] { return system_file_; }));
    EXPECT_TRUE(config) << config.error().chain();
    // On failure an empty string lets the test go on; the EXPECT above has already recorded the
    // failure.
    return config ? *config : std::string();
  }

  ConfigurationQueries queries(std::function<std::optional<std::string>()> system_file) {
    return ConfigurationQueries{[this]() -> Expected<std::string> {
                                  // Counted before the failure check, so a failing run also shows
                                  // up in queries_.
                                  ++queries_;
                                  // When failure_ is set it wins over listing_.
                                  if (failure_) return Error(*failure_);
                                  return listing_;
                                },
                                [this] { return layout_; }, std::move(system_file)};
  }

  TempDir repo_;
  TempDir elsewhere_;
  UserGitEnvironment environment_;  // as the command's door would read it
  std::string listing_;
  std::optional<std::string> failure_;  // Git's listing fails with this when set
  std::optional<GitLayout> layout_;
  std::optional<std::string> system_file_;
  int queries_ = 0;
};

// The second ask changes no file, so it must give the same text from what was kept: one run of the
// listing, one reuse.
TEST_F(KeptConfigurationsTest, KeptWhileNoFileItCameFromChanges) {
  KeptConfigurations configurations(environment_);
  const std::string plain = records({"user.name\na", "core.bare\nfalse", "core.quotepath\nfalse"});
  EXPECT_EQ(ask(configurations), plain);
  EXPECT_EQ(ask(configurations), plain);
  EXPECT_EQ(queries_, 1);
  EXPECT_EQ(configurations.reused(), 1u);
}

// A failed listing says nothing of the filters a run would start: it is the answer, and what
// was kept before gives way to it.
TEST_F(KeptConfigurationsTest, AFailedListingIsTheAnswerAndIsNeverKept) {
  KeptConfigurations configurations(environment_);
  // The first ask runs the listing once; the rewrite below would make that answer stale in any
  // case.
  ask(configurations);
  repo_.write(".git/config", "[filter \"x\"]\n\tclean = run\n");
  failure_ = "`git config --null --list --show-origin` failed: fatal: bad config line 1";
  for (int call = 0; call < 2; ++call) {
    Expected<std::string> config = configurations.configuration(repo_.path(), queries([this] { return system_file_; }));
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error().chain(), *failure_);
  }
  failure_.reset();
  ask(configurations);
  // One run for the first ask, one for each of the two failing calls, and one after the failure is
  // cleared, because nothing from the failures was kept.
  EXPECT_EQ(queries_, 4);
  EXPECT_EQ(configurations.reused(), 0u);
}

TEST_F(KeptConfigurationsTest, GivesWayToAChangeInAnyFileGitMayRead) {
  struct Case {
    std::string_view name;
    std::function<void(const TempDir& repo, const TempDir& elsewhere)> change;
  };
  // Each case changes one file Git may read, or one thing that decides whether Git takes ".git"
  // for a repository.
  const Case cases[] = {
      {"the repository's file rewritten",
       [](const TempDir& repo, const TempDir&) { repo.write(".git/config", "[filter \"x\"]\n\tclean = run\n"); }},
      {"the global file rewritten",
       [](const TempDir&, const TempDir& elsewhere) { elsewhere.write("global", "[filter \"x\"]\n\tclean = run\n"); }},
      {"the empty system file written",
       [](const TempDir&, const TempDir& elsewhere) { elsewhere.write("system", "[filter \"x\"]\n\tclean = run\n"); }},
      {"a work tree file created",
       [](const TempDir& repo, const TempDir&) { repo.write(".git/config.worktree", "[filter \"x\"]\n"); }},
      {"the repository's file removed",
       [](const TempDir& repo, const TempDir&) { std::filesystem::remove(repo / ".git/config"); }},
      // What makes Git take ".git" for a repository, or pass it by.
      {"HEAD written", [](const TempDir& repo, const TempDir&) { repo.write(".git/HEAD", "ref: refs/heads/x\n"); }},
      {"the objects folder made",
       [](const TempDir& repo, const TempDir&) { std::filesystem::create_directory(repo / ".git/objects"); }},
      {"a common folder named",
       [](const TempDir& repo, const TempDir& elsewhere) { repo.write(".git/commondir", elsewhere.path()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp restores the files and fields, and a new object is built, so no case sees what an
    // earlier case kept.
    SetUp();
    queries_ = 0;
    KeptConfigurations configurations(environment_);
    ask(configurations);
    c.change(repo_, elsewhere_);
    ask(configurations);
    // Two runs mean the second ask did not reuse the first answer.
    EXPECT_EQ(queries_, 2);
    EXPECT_EQ(configurations.reused(), 0u);
  }
}

TEST_F(KeptConfigurationsTest, NeverKeptWhereAFileCouldGoUncompared) {
  struct Case {
    std::string_view name;
    std::function<void(KeptConfigurationsTest& test)> arrange;
  };
  // In each case no reuse can be shown to be sound, so both asks must run the listing.
  const Case cases[] = {
      {"an included file",
       [](KeptConfigurationsTest& t) { t.listing_ += records({"file:.git/config", "include.path\nmore"}); }},
      {"a conditionally included file",
       [](KeptConfigurationsTest& t) {
         t.listing_ += records({"file:.git/config", "includeif.onbranch:main.path\nmore"});
       }},
      {"a setting from a file not compared",
       [](KeptConfigurationsTest& t) { t.listing_ += records({"file:" + t.elsewhere_ / "other", "a.b\nc"}); }},
      {"a setting from a blob", [](KeptConfigurationsTest& t) { t.listing_ += records({"blob:HEAD", "a.b\nc"}); }},
      {"no answer from Git", [](KeptConfigurationsTest& t) { t.listing_.clear(); }},
      {"a global file named relative to where Git runs",
       [](KeptConfigurationsTest& t) { t.environment_.config_global = "global"; }},
      {"a system file that cannot be found",
       [](KeptConfigurationsTest& t) { t.environment_.config_system.reset(); }},
      {"a repository outside its top directory",
       [](KeptConfigurationsTest& t) { t.environment_.git_dir = t.repo_ / ".git"; }},
      // Its ".git" is no repository to Git, which reads the one above instead.
      {"a repository Git found above",
       [](KeptConfigurationsTest& t) {
         t.layout_ = GitLayout{t.elsewhere_.path(), t.elsewhere_ / ".git", t.elsewhere_ / ".git"};
       }},
      {"no repository Git found", [](KeptConfigurationsTest& t) { t.layout_.reset(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    queries_ = 0;
    c.arrange(*this);
    // Built after arrange, so it sees the environment the case has changed.
    KeptConfigurations configurations(environment_);
    ask(configurations);
    ask(configurations);
    EXPECT_EQ(queries_, 2);
  }
}

TEST_F(KeptConfigurationsTest, SystemFileAskedOnceAndNotNeededWhereGitSkipsIt) {
  // With no system path in the environment, the system file has to come from the callback.
  environment_.config_system.reset();
  int asked = 0;
  auto ask_with_system = [&](KeptConfigurations& configurations) {
    Expected<std::string> config = configurations.configuration(repo_.path(), queries([&] {
      ++asked;
      return std::optional<std::string>(elsewhere_ / "system");
    }));
    EXPECT_TRUE(config);
  };
  KeptConfigurations found(environment_);
  ask_with_system(found);
  ask_with_system(found);
  // The callback's answer is kept with the configuration, so the second ask neither asks for the
  // system file again nor runs the listing.
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(queries_, 1);

  // With config_nosystem set, the ask below reuses its answer even though system_file_ is empty,
  // because Git does not read a system file then.
  environment_.config_nosystem = "true";
  KeptConfigurations skipped(environment_);
  ask(skipped);
  ask(skipped);
  EXPECT_EQ(skipped.reused(), 1u);
}

// Git reads a configuration file through a link, so it is compared through the link; inside
// the repository nothing is read through one.
TEST_F(KeptConfigurationsTest, LinkedFilesAreFollowedOnlyOutsideTheRepository) {
  RAVLET_POSIX_ONLY("links need privileges on Windows");
  // The global path becomes a link to the real global file, and the listing names the link as the
  // origin.
  std::filesystem::create_symlink(elsewhere_ / "global", elsewhere_ / "linked");
  environment_.config_global = elsewhere_ / "linked";
  listing_ = records({"file:" + elsewhere_ / "linked", "user.name\na"});
  KeptConfigurations configurations(environment_);
  ask(configurations);
  ask(configurations);
  EXPECT_EQ(queries_, 1);
  // Writing the link's target changes what the link reads, so the third ask runs the listing
  // again.
  elsewhere_.write("global", "[filter \"x\"]\n\tclean = run\n");
  ask(configurations);
  EXPECT_EQ(queries_, 2);

  std::filesystem::rename(repo_ / ".git/config", elsewhere_ / "repository-config");
  // With the repository's own file now a link, nothing is kept: both asks run the listing, which
  // takes the count from 2 to 4.
  std::filesystem::create_symlink(elsewhere_ / "repository-config", repo_ / ".git/config");
  KeptConfigurations inside(environment_);
  ask(inside);
  ask(inside);
  EXPECT_EQ(queries_, 4);
}

// A file name is given only from Git's "unable to read config file" message, and only when that
// name is absolute; a relative name, any other error and empty output all give nothing.
TEST(UnreadableConfigurationFile, NamesTheFileOnlyInGitsOwnMessage) {
  struct Case {
    std::string output;
    std::optional<std::string> expected;
  };
#ifdef _WIN32
  // An absolute path on Windows starts with a drive letter, so the name the test expects differs
  // by platform.
  const std::string absolute = "C:/Program Files/Git/etc/gitconfig";
#else
  const std::string absolute = "/etc/gitconfig";
#endif
  // In the second case an apostrophe inside the name stays part of it: the name runs to the quote
  // that closes the message, not to the first quote after it.
  const Case cases[] = {
      {"fatal: unable to read config file '" + absolute + "': No such file or directory\n", absolute},
      {"fatal: unable to read config file '" + absolute + "'s': No such file or directory\n", absolute + "'s"},
      {"fatal: unable to read config file 'etc/gitconfig': No such file or directory\n", std::nullopt},
      {"fatal: bad config line 1 in file " + absolute + "\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(unreadable_configuration_file(c.output), c.expected);
  }
}

}  // namespace
}  // namespace ravlet
