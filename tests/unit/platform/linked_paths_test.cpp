/*
 * Tests three file-system helpers. first_link_below finds the first symbolic link on a path below
 * a root. follow_final_links resolves a chain of links at the end of a path and fails on a loop.
 * rename_to_free_name moves a file to a name that is not taken yet. The link tests run only on
 * POSIX.
 */
#include "platform/linked_paths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/replace_file.h"
#include "support/system.h"
#include "support/temp_dir.h"

namespace ravlet::platform {
namespace {

TEST(FirstLinkBelow, NamesTheFirstLinkedComponentUnderTheRoot) {
  RAVLET_POSIX_ONLY("symbolic links: wine shows a link as its target");
  testing::TempDir dir;
  dir.write("repo/real/file", "x");
  dir.symlink("real", "repo/linked");
  dir.symlink("../outside", "repo/real/linked-file");
  dir.symlink(dir / "repo", "root-link");
  const std::string root = dir / "repo";
  // A missing part below a real folder gives no link. A missing part below a link still reports
  // the link. A link as the last part counts too, even when it points outside the root.
  const struct {
    std::string path;
    std::optional<std::string> link;
  } cases[] = {
      {root + "/real/file", std::nullopt},
      {root + "/real/missing/below", std::nullopt},
      {root + "/linked/file", root + "/linked"},
      {root + "/linked/missing/below", root + "/linked"},
      {root + "/real/linked-file", root + "/real/linked-file"},
  };
  for (const auto& test : cases) EXPECT_EQ(first_link_below(root, test.path), test.link) << test.path;
  // The root is the caller's: a link there is not this check's to find.
  EXPECT_EQ(first_link_below(dir / "root-link", dir / "root-link/real/file"), std::nullopt);
}

TEST(FollowFinalLinks, EndsAtTheLastLinkOfAChainOrFailsOnALoop) {
  RAVLET_POSIX_ONLY("symbolic links: wine shows a link as its target");
  testing::TempDir dir;
  dir.write("dotfiles/config.json", "{}");
  // A relative target is read from the link's own folder. So chain.json's target config.json means
  // dotfiles/config.json, and the chain ends at the real file.
  dir.symlink("dotfiles/chain.json", "config.json");
  dir.symlink("config.json", "dotfiles/chain.json");
  dir.symlink(dir / "dotfiles/new.json", "dangling.json");
  dir.symlink("loop-b", "loop-a");
  dir.symlink("loop-a", "loop-b");
  EXPECT_EQ(follow_final_links(dir / "config.json").value(), dir / "dotfiles/config.json");
  // A dangling link still resolves to where it points, and a file that is not a link comes back
  // unchanged.
  EXPECT_EQ(follow_final_links(dir / "dangling.json").value(), dir / "dotfiles/new.json");
  EXPECT_EQ(follow_final_links(dir / "dotfiles/config.json").value(), dir / "dotfiles/config.json");
  // loop-a and loop-b point at each other, and that is reported as a failure.
  EXPECT_FALSE(follow_final_links(dir / "loop-a"));
}

TEST(RenameToFreeName, NeverReplacesWhatIsThere) {
  testing::TempDir dir;
  dir.write("kept", "first");
  dir.write("kept.1", "second");
  // kept and kept.1 are already taken, so the two renames land on kept.2 and kept.3 in turn. Both
  // existing files keep what they held.
  for (std::string_view content : {"a", "b"}) {
    dir.write("data", content);
    ASSERT_TRUE(rename_to_free_name(dir / "data", dir / "kept"));
  }
  EXPECT_EQ(dir.read("kept"), "first");
  EXPECT_EQ(dir.read("kept.1"), "second");
  EXPECT_EQ(dir.read("kept.2"), "a");
  EXPECT_EQ(dir.read("kept.3"), "b");
  EXPECT_FALSE(std::filesystem::exists(dir / "data"));
}

}  // namespace
}  // namespace ravlet::platform
