#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/paths.h"
#include "support/system.h"
#include "support/temp_dir.h"

namespace ravlet::platform {
namespace {

TEST(JoinPathTest, Cases) {
  struct Case {
    std::string_view base, relative, joined;
  } cases[] = {
      {"", "a.py", "a.py"},
#ifdef _WIN32
      // Written in the platform's spelling, whatever the spelling of either part.
      {".", "pkg/a.py", ".\\pkg\\a.py"}, {"proj/", "a.py", "proj\\a.py"}, {"proj", "a.py", "proj\\a.py"},
      {"C:\\top", "D:\\abs\\a.py", "D:\\abs\\a.py"}, {"C:\\top", "D:/abs/a.py", "D:\\abs\\a.py"},
      {"C:\\top", "\\\\server\\share\\a.py", "\\\\server\\share\\a.py"},
      {"C:\\top\\", "pkg/a.py", "C:\\top\\pkg\\a.py"}, {"Z:/tmp/proj", "pkg/a.py", "Z:\\tmp\\proj\\pkg\\a.py"},
      {"C:\\top", "C:a.py", "C:\\top\\C:a.py"},
      // Below a verbatim root "/" would be a character of a name, which Windows refuses.
      {"\\\\?\\C:\\proj", "src/app", "\\\\?\\C:\\proj\\src\\app"},
#else
      {".", "pkg/a.py", "./pkg/a.py"}, {"proj/", "a.py", "proj/a.py"}, {"proj", "a.py", "proj/a.py"},
      {"/top", "/abs/a.py", "/abs/a.py"}, {"/top", "pkg\\a.py", "/top/pkg\\a.py"},
#endif
  };
  for (const Case& c : cases) EXPECT_EQ(join_path(c.base, c.relative), c.joined) << c.base << " + " << c.relative;
}

TEST(CanonicalPathTest, ResolvesLinksAndFailsForMissingFiles) {
  RAVLET_POSIX_ONLY("wine shows a link as its target");
  testing::TempDir dir;
  dir.write("real/a.py", "");
  std::filesystem::create_directory_symlink(dir / "real", dir / "link");
  EXPECT_EQ(canonical_path(dir / "link/./a.py").value(), dir / "real/a.py");
  Expected<std::string> missing = canonical_path(dir / "missing.py");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is_not_found());
}

#ifdef _WIN32
// The drive-letter form, however the path was written: the configuration hash and every path
// comparison read "/" as a separator and skip "." only outside the "\\?\" form.
TEST(CanonicalPathTest, GivesTheDriveLetterFormForEverySpelling) {
  testing::TempDir dir;
  dir.write("real/a.py", "");
  std::string backslashed = dir.path();
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  const std::string expected = backslashed + "\\real\\a.py";
  ASSERT_EQ(expected[1], ':');
  for (const std::string& spelling : {dir / "real/./a.py", "\\\\?\\" + expected, dir / "real/../real/a.py"}) {
    Expected<std::string> canonical = canonical_path(spelling);
    ASSERT_TRUE(canonical) << spelling << ": " << canonical.error().chain();
    EXPECT_EQ(*canonical, expected) << spelling;
  }
  EXPECT_TRUE(canonical_path(dir / "missing.py").error().is_not_found());
}
#endif

}  // namespace
}  // namespace ravlet::platform
