/*
 * Checks that enclosing_repository_top walks upward from a start folder to the nearest folder
 * holding a .git entry of any kind, a folder, a file or a link. It falls back to the temporary
 * folder's own .git when nothing nearer exists. UnsureGitEntry decides whether a .git entry that
 * cannot be inspected is passed over or taken as the top.
 */
#include "git_files/repository_top.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "support/temp_dir.h"

namespace ravlet {
namespace {

// One case: arrange adds entries, start is where the search begins, expected is where it should
// stop, and posix_only marks cases that need symbolic links.
struct TopCase {
  std::string_view name;
  void (*arrange)(const testing::TempDir& dir);  // the folder itself always holds a ".git" folder
  std::string_view start;                          // below the folder
  UnsureGitEntry unsure;
  std::string_view expected;  // below the folder; "" for the folder itself
  bool posix_only = false;
};

TEST(RepositoryTop, NearestFolderWithAGitEntryUpward) {
  const TopCase cases[] = {
      {"the start itself", [](const testing::TempDir& dir) { dir.make_directory("pkg/.git"); }, "pkg",
       UnsureGitEntry::passed_over, "pkg"},
      {"the nearest of two above",
       [](const testing::TempDir& dir) {
         dir.make_directory("sub/deep/er");
         dir.write("sub/.git", "gitdir: elsewhere\n");
       },
       "sub/deep/er", UnsureGitEntry::passed_over, "sub"},
      {"none between: the folder's own", [](const testing::TempDir& dir) { dir.make_directory("a/b"); }, "a/b",
       UnsureGitEntry::passed_over, ""},
      {"a link named .git counts, not followed",
       [](const testing::TempDir& dir) {
         // The link points at nothing, yet the .git link is still found, so it is not followed.
         dir.make_directory("linked");
         dir.symlink("nowhere", "linked/.git");
       },
       "linked", UnsureGitEntry::passed_over, "linked", true},
      // A folder reached through a link to itself cannot be looked into.
      {"an entry that cannot be looked at, passed over",
       [](const testing::TempDir& dir) { dir.symlink("loop", "loop"); }, "loop/sub", UnsureGitEntry::passed_over, "",
       true},
      {"an entry that cannot be looked at, taken as the top",
       [](const testing::TempDir& dir) { dir.symlink("loop", "loop"); }, "loop/sub", UnsureGitEntry::taken_as_top,
       "loop/sub", true},
  };
  // SCOPED_TRACE names the case in any failure. The continue is compiled only on Windows, so
  // posix-only cases are skipped there.
  for (const TopCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.posix_only) {
#ifdef _WIN32
      continue;
#endif
    }
    testing::TempDir dir;
    // Every case gets a .git in the folder itself, so the search stops there when nothing nearer
    // is found and the expected result is never nullopt.
    dir.make_directory(".git");
    c.arrange(dir);
    const std::string expected = c.expected.empty() ? dir.path() : dir / c.expected;
    EXPECT_EQ(enclosing_repository_top(dir / c.start, c.unsure), std::optional<std::string>(expected));
  }
}

}  // namespace
}  // namespace ravlet
