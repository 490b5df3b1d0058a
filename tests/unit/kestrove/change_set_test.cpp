/*
 * Tests which changed paths count as changes every test may depend on, how reason strings are
 * sorted and de-duplicated, and how resolve_change_set turns a git working tree or a list of given
 * paths into changed files and reasons. The git cases each get a fresh repository, git is cut off
 * from the host once per suite, and every resolve call takes a fresh budget from the fixture's
 * CallBudgets.
 */
#include "kestrove/change_set.h"

#include <gtest/gtest.h>

#include "diff/git_repo.h"
#include "support/system.h"

namespace ravlet {
namespace {

// One path and the reason expected for it, or nullopt when changing that path should not count.
struct ManifestCase {
  std::string_view path;
  std::optional<std::string_view> reason;
};

TEST(ManifestChangeReason, NamesTheFilesEveryTestMayDependOn) {
  constexpr std::string_view manifest = "a dependency or test-discovery manifest changed";
  constexpr std::string_view fixtures = "shared pytest fixtures changed";
  constexpr std::string_view runner = "test-runner configuration changed";
  constexpr std::string_view typescript = "TypeScript module resolution changed";
  constexpr std::string_view environment = "shared test environment setup changed";
  const ManifestCase cases[] = {
      {"/r/package.json", manifest},
      {"/r/web/yarn.lock", manifest},
      {"/r/pnpm-lock.yaml", manifest},
      {"/r/pnpm-lock.yml", manifest},
      {"/r/bun.lockb", manifest},
      {"/r/pyproject.toml", manifest},
      {"/r/ravlet.toml", manifest},
      {"/r/Package.json", std::nullopt},
      {"/r/deep/conftest.py", fixtures},
      {"/r/Conftest.py", std::nullopt},
      {"/r/web/vitest.config.ts", runner},
      {"/r/jest.config.js", runner},
      {"/r/Vitest.Config.ts", runner},
      {"/r/vitest.workspace.ts", std::nullopt},
      {"/r/jest.setup.js", std::nullopt},
      {"/r/tsconfig.json", typescript},
      {"/r/tsconfig.build.json", typescript},
      {"/r/jsconfig.json", std::nullopt},
      {"/r/.env.test", environment},
      {"/r/.env.test.local", environment},
      {"/r/.env.testing", environment},
      {"/r/.env", std::nullopt},
      {"/r/setupTests.ts", environment},
      {"/r/test_setup.py", environment},
      {"/r/app.py", std::nullopt},
  };
  for (const ManifestCase& test : cases) {
    // The path is streamed so a failing row names itself.
    EXPECT_EQ(manifest_change_reason(test.path), test.reason) << test.path;
  }
}

// Reasons sort by byte value, so the capital T of the TypeScript reason comes before the
// lower-case s, and the repeated fixtures reason is kept once.
TEST(SortUniqueReasons, CapitalisedReasonSortsFirst) {
  std::vector<std::string> reasons = {"shared pytest fixtures changed", "TypeScript module resolution changed",
                                      "shared pytest fixtures changed"};
  sort_unique_reasons(reasons);
  EXPECT_EQ(reasons, (std::vector<std::string>{"TypeScript module resolution changed", "shared pytest fixtures changed"}));
}

class ChangeSetTest : public ::testing::Test {
 protected:
  // Runs once before any test of the suite, so no commit or status call reads the host's git
  // settings.
  static void SetUpTestSuite() { testing::isolate_git_from_the_host(); }
  testing::GitRepo repo;
  testing::CallBudgets calls;
};

// a.py is committed and left alone, so it is absent; gone.py is deleted, package.json modified and
// yarn.lock new and untracked. Both manifests give the same reason, which appears once, and the
// deletion adds its own reason; changed files come back sorted by path.
TEST_F(ChangeSetTest, GitChangesListDeletedFilesAndGiveOneReasonPerKind) {
  repo.write_each({"a.py", "gone.py", "package.json"}, "{}\n");
  repo.commit_all("base");
  std::filesystem::remove(repo / "gone.py");
  repo.write("package.json", "{\"x\": 1}\n");
  repo.write("yarn.lock", "\n");
  Expected<ChangeSet> changes = resolve_change_set(repo.path(), std::nullopt, false, {}, calls.next());
  ASSERT_TRUE(changes) << changes.error().chain();
  EXPECT_EQ(changes->root, repo.path());
  EXPECT_EQ(changes->changed_files, (std::vector<std::string>{repo / "gone.py", repo / "package.json", repo / "yarn.lock"}));
  EXPECT_EQ(changes->reasons, (std::vector<std::string>{"a dependency or test-discovery manifest changed",
                                                        "a tracked file was deleted; prior dependency edges are unavailable"}));
}

// The root is the subfolder, yet given paths are joined onto the repository top level, kept in the
// given order with the repeat and the missing file. Neither the dash-led base nor the deletion of
// sub/a.py is reported here, and no reason is given.
TEST_F(ChangeSetTest, GivenFilesAreJoinedOntoTheTopLevelInOrderWithRepeats) {
  repo.write("sub/a.py", "\n");
  repo.commit_all("base");
  std::filesystem::remove(repo / "sub/a.py");
  Expected<ChangeSet> changes =
      resolve_change_set(repo / "sub", std::string("-bad"), true, {"sub/a.py", "missing.py", "sub/a.py"}, calls.next());
  ASSERT_TRUE(changes) << changes.error().chain();
  EXPECT_EQ(changes->changed_files, (std::vector<std::string>{repo / "sub/a.py", repo / "missing.py", repo / "sub/a.py"}));
  EXPECT_TRUE(changes->reasons.empty());
}

// With no given files the base is checked, and one that starts with a dash is refused with this
// exact message before it can reach git as an option.
TEST_F(ChangeSetTest, BaseStartingWithDashIsRefused) {
  repo.write("a.py", "\n");
  repo.commit_all("base");
  Expected<ChangeSet> changes = resolve_change_set(repo.path(), std::string("--output=x"), false, {}, calls.next());
  ASSERT_FALSE(changes);
  EXPECT_EQ(changes.error().chain(), "invalid revision '--output=x': must be a git ref without options");
}

}  // namespace
}  // namespace ravlet
