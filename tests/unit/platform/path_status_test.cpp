#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/clock.h"
#include "platform/path_status.h"
#include "support/system.h"
#include "support/temp_dir.h"

namespace ravlet {
namespace {

using testing::TempDir;

// File systems stamp from a coarse clock; each change here must land in a tick of its own.
void next_tick() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

std::optional<platform::EntryStamp> stamp(const std::string& path) { return platform::entry_stamp(path, false); }

// What a kept directory listing relies on: a directory's stamp moves whenever an entry is
// added, removed or renamed in it, and a file's whenever it is written.
TEST(EntryStampTest, MovesWithEveryChangeOfADirectorysEntriesAndAFilesContent) {
  TempDir dir;
  dir.write("pkg/a.py", "x = 1\n");
  next_tick();
  const auto before = stamp(dir / "pkg");
  ASSERT_TRUE(before);
  EXPECT_TRUE(before->directory);
  EXPECT_EQ(stamp(dir / "pkg"), before);
  EXPECT_LE(before->modified_ns, platform::unix_nanoseconds());

  struct Case {
    const char* name;
    void (*change)(const TempDir& dir);
  };
  const Case cases[] = {
      {"an entry added", [](const TempDir& dir) { dir.write("pkg/b.py"); }},
      {"an entry renamed",
       [](const TempDir& dir) {
         std::filesystem::rename(path_from_utf8(dir / "pkg/b.py"), path_from_utf8(dir / "pkg/c.py"));
       }},
      {"an entry removed", [](const TempDir& dir) { std::filesystem::remove(path_from_utf8(dir / "pkg/c.py")); }},
      {"a directory added",
       [](const TempDir& dir) { std::filesystem::create_directory(path_from_utf8(dir / "pkg/sub")); }},
  };
  for (const Case& c : cases) {
    const auto earlier = stamp(dir / "pkg");
    next_tick();
    c.change(dir);
    EXPECT_NE(stamp(dir / "pkg"), earlier) << c.name;
  }

  const auto file = stamp(dir / "pkg/a.py");
  ASSERT_TRUE(file);
  EXPECT_FALSE(file->directory);
  next_tick();
  dir.write("pkg/a.py", "x = 2\n");
  EXPECT_NE(stamp(dir / "pkg/a.py"), file);
  EXPECT_FALSE(stamp(dir / "missing"));
}

TEST(EntryStampTest, ALinkIsStampedItselfUnlessFollowed) {
  RAVLET_POSIX_ONLY("symbolic links: wine shows a link as its target");
  TempDir dir;
  dir.write("real/a.py", "");
  std::filesystem::create_directory_symlink(dir / "real", dir / "link");
  const auto link = platform::entry_stamp(dir / "link", false);
  const auto followed = platform::entry_stamp(dir / "link", true);
  ASSERT_TRUE(link && followed);
  EXPECT_FALSE(link->directory);
  EXPECT_EQ(followed, platform::entry_stamp(dir / "real", false));
  EXPECT_NE(link->identity, followed->identity);
}

}  // namespace
}  // namespace ravlet
