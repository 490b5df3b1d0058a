// A directory of our own for a child to look at in place of a tree it must not open.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
// next one made; a live owner's folder, and whatever is not plainly such a leftover, stays.
TEST(ScratchDirectory, WhatAKilledOwnerLeftGoesAndNothingElse) {
  TempDir temporary;
  const TemporaryFolderAt at(temporary.path());
  Expected<ScratchDirectory> live = ScratchDirectory::make();
  ASSERT_TRUE(live) << live.error().chain();
  const std::filesystem::path live_folder = path_from_utf8(live->path()).parent_path();
  ASSERT_EQ(live_folder.parent_path(), path_from_utf8(temporary.path()));

  auto private_folder = [&](const std::string& name) {
    temporary.make_directory(name);
    std::filesystem::permissions(path_from_utf8(temporary / name), std::filesystem::perms::owner_all);
  };
  private_folder("ravlet-killed");
  temporary.write("ravlet-killed/in-use");
  temporary.write("ravlet-killed/work/contents", "def f():\n    pass\n");
  // Ours by name, but no lock shows an owner: the user's own, or one whose owner is still taking it.
  private_folder("ravlet-mine");
  temporary.write("ravlet-mine/work/contents");
  private_folder("ravlet-taking");
  temporary.write("ravlet-taking/in-use.taken");
  temporary.write("elsewhere/in-use");
  temporary.write("ravlet-file");
  std::vector<std::string> kept = {"ravlet-mine/work/contents", "ravlet-taking/in-use.taken", "elsewhere/in-use",
                                   "ravlet-file"};
#ifndef _WIN32
  // A folder others may enter is no scratch folder of ours; a link's target is never followed.
  temporary.write("ravlet-shared/in-use");
  temporary.write("target/in-use");
  temporary.symlink(temporary / "target", "ravlet-link");
  kept.insert(kept.end(), {"ravlet-shared/in-use", "target/in-use", "ravlet-link"});
#endif

  Expected<ScratchDirectory> next = ScratchDirectory::make();
  ASSERT_TRUE(next) << next.error().chain();
  EXPECT_FALSE(std::filesystem::exists(path_from_utf8(temporary / "ravlet-killed")));
  EXPECT_TRUE(std::filesystem::is_directory(path_from_utf8(live->path())));
  for (const std::string& entry : kept) {
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(path_from_utf8(temporary / entry)))) << entry;
  }
}

}  // namespace
}  // namespace ravlet::platform
