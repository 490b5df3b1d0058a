// A directory of our own for a child to look at in place of a tree it must not open.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dir.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "platform/store_files.h"
#include "support/system.h"
#include "support/temp_dir.h"
#include "util/filesystem_path.h"

namespace ravlet::platform {
namespace {

using ravlet::testing::TempDir;

// Each is new and empty, another's name is never reused while it lives, and it goes with what was
// put in it, a folder and a file inside included.
TEST(ScratchDirectory, IsNewEmptyAndGoesWithWhatItHolds) {
  std::optional<std::filesystem::path> gone;
  {
    Expected<ScratchDirectory> first = ScratchDirectory::make();
    ASSERT_TRUE(first) << first.error().chain();
    Expected<ScratchDirectory> second = ScratchDirectory::make();
    ASSERT_TRUE(second) << second.error().chain();
    EXPECT_NE(first->path(), second->path());
    const std::filesystem::path folder = path_from_utf8(first->path());
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    ASSERT_TRUE(create_directories(join_path(first->path(), "tree")));
    Expected<bool> written = create_file_if_absent(join_path(join_path(first->path(), "tree"), "text"), "x\n");
    ASSERT_TRUE(written && *written);
    // A move hands the directory over: it goes once, with its last owner.
    ScratchDirectory moved = std::move(*first);
    EXPECT_TRUE(std::filesystem::exists(folder));
    gone = folder;
  }
  EXPECT_FALSE(std::filesystem::exists(*gone));
  EXPECT_FALSE(std::filesystem::exists(gone->parent_path()));
}

// Points the system's temporary folder at a folder of the test's own while it lives.
class TemporaryFolderAt {
 public:
  explicit TemporaryFolderAt(const std::string& folder) {
    for (const char* name : {"TMPDIR", "TMP", "TEMP"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      ravlet::testing::set_env(name, folder);
    }
  }
  ~TemporaryFolderAt() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ravlet::testing::set_env(name, *value);
      } else {
        ravlet::testing::unset_env(name);
      }
    }
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// What an owner killed before it could remove its folder left (a lock no one holds) goes with the
// first one a process makes; a live owner's folder, and whatever is not plainly such a leftover,
// stays. A process reads the temporary folder for leftovers once: one left later stays for the
// next process.
TEST(ScratchDirectory, WhatAKilledOwnerLeftGoesAndNothingElse) {
  TempDir temporary;
  const TemporaryFolderAt at(temporary.path());
  auto private_folder = [&](const std::string& name) {
    temporary.make_directory(name);
    std::filesystem::permissions(path_from_utf8(temporary / name), std::filesystem::perms::owner_all);
  };
  private_folder("ravlet-killed");
  temporary.write("ravlet-killed/in-use");
  temporary.write("ravlet-killed/work/contents", "def f():\n    pass\n");
  // A live owner holds its lock.
  private_folder("ravlet-live");
  temporary.write("ravlet-live/in-use");
  temporary.write("ravlet-live/work/contents");
  Expected<StoreLockFile> live = StoreLockFile::open_existing(temporary / "ravlet-live/in-use");
  ASSERT_TRUE(live) << live.error().chain();
  Expected<StoreLockFile::Attempt> held = live->try_lock();
  ASSERT_TRUE(held && *held == StoreLockFile::Attempt::taken);
  // Ours by name, but no lock shows an owner: the user's own, or one whose owner is still taking it.
  private_folder("ravlet-mine");
  temporary.write("ravlet-mine/work/contents");
  private_folder("ravlet-taking");
  temporary.write("ravlet-taking/in-use.taken");
  temporary.write("elsewhere/in-use");
  temporary.write("ravlet-file");
  std::vector<std::string> kept = {"ravlet-live/work/contents", "ravlet-mine/work/contents",
                                   "ravlet-taking/in-use.taken", "elsewhere/in-use", "ravlet-file"};
#ifndef _WIN32
  // A folder others may enter is no scratch folder of ours; a link's target is never followed.
  temporary.write("ravlet-shared/in-use");
  temporary.write("target/in-use");
  temporary.symlink(temporary / "target", "ravlet-link");
  kept.insert(kept.end(), {"ravlet-shared/in-use", "target/in-use", "ravlet-link"});
#endif

  Expected<ScratchDirectory> first = ScratchDirectory::make();
  ASSERT_TRUE(first) << first.error().chain();
  EXPECT_FALSE(std::filesystem::exists(path_from_utf8(temporary / "ravlet-killed")));
  for (const std::string& entry : kept) {
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(path_from_utf8(temporary / entry)))) << entry;
  }

  private_folder("ravlet-later");
  temporary.write("ravlet-later/in-use");
  Expected<ScratchDirectory> second = ScratchDirectory::make();
  ASSERT_TRUE(second) << second.error().chain();
  EXPECT_TRUE(std::filesystem::exists(path_from_utf8(temporary / "ravlet-later/in-use")));
  EXPECT_TRUE(std::filesystem::is_directory(path_from_utf8(first->path())));
}

// Under a temporary folder whose name is near the longest a plain Windows path holds, what the
// folder holds lies past that length: it still goes, with all it holds.
TEST(ScratchDirectory, GoesUnderATemporaryFolderOfAnyLength) {
  TempDir base;
  std::string long_folder = base.path();
  // Within what the system hands out as a temporary folder, which holds no more than that length.
  while (long_folder.size() + 41 <= 250) long_folder = join_path(long_folder, std::string(40, 'l'));
  ASSERT_TRUE(create_directories(long_folder));
  const TemporaryFolderAt at(long_folder);
  std::string folder;
  {
    Expected<ScratchDirectory> scratch = ScratchDirectory::make();
    ASSERT_TRUE(scratch) << scratch.error().chain();
    folder = scratch->path();
    const std::string tree = join_path(scratch->path(), "tree");
    ASSERT_TRUE(create_directories(join_path(tree, "deeper")));
    Expected<bool> written = create_file_if_absent(join_path(join_path(tree, "deeper"), "contents"), "x = 1\n");
    ASSERT_TRUE(written && *written) << (written ? "there already" : written.error().chain());
  }
  Expected<std::vector<DirectoryEntry>> left = list_directory(long_folder);
  ASSERT_TRUE(left) << left.error().chain();
  EXPECT_TRUE(left->empty()) << left->front().name;
}

}  // namespace
}  // namespace ravlet::platform
