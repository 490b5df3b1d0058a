#include <gtest/gtest.h>

#include <filesystem>

#include "platform/paths.h"
#include "support/temp_dir.h"

namespace ravlet::platform {
namespace {

TEST(JoinPathTest, Cases) {
  struct Case {
    std::string_view base, relative, joined;
  } cases[] = {
      {".", "pkg/a.py", "./pkg/a.py"}, {"proj/", "a.py", "proj/a.py"}, {"proj", "a.py", "proj/a.py"},
      {"", "a.py", "a.py"},            {"/top", "/abs/a.py", "/abs/a.py"},
  };
  for (const Case& c : cases) EXPECT_EQ(join_path(c.base, c.relative), c.joined) << c.base << " + " << c.relative;
}

TEST(CanonicalPathTest, ResolvesLinksAndFailsForMissingFiles) {
  testing::TempDir dir;
  dir.write("real/a.py", "");
  std::filesystem::create_directory_symlink(dir / "real", dir / "link");
  EXPECT_EQ(canonical_path(dir / "link/./a.py").value(), dir / "real/a.py");
  Expected<std::string> missing = canonical_path(dir / "missing.py");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is_not_found());
}

}  // namespace
}  // namespace ravlet::platform
