// A directory of our own for a child to look at in place of a tree it must not open.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/fs.h"
#include "platform/paths.h"
#include "platform/store_files.h"
#include "util/filesystem_path.h"

namespace ravlet::platform {
namespace {

// Each is new and empty, another's name is never reused while it lives, and it goes with what was
// put in it, a folder and a file inside included.
TEST(ScratchDirectory, IsNewEmptyAndGoesWithWhatItHolds) {
  std::optional<std::string> gone;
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
    gone = moved.path();
  }
  EXPECT_FALSE(std::filesystem::exists(path_from_utf8(*gone)));
}

}  // namespace
}  // namespace ravlet::platform
