#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "platform/paths.h"
#include "support/system.h"
#include "support/temp_dir.h"

namespace ravlet::platform {
namespace {

using testing::InsideFolder;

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
      // Below the drive's current folder, not its root.
      {"C:", "pkg/a.py", "C:.\\pkg\\a.py"},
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

std::string stored(std::string_view path) {
  Expected<std::string> named = stored_path(path);
  return named ? *named : "error: " + named.error().chain();
}

// A scan root's folders are named as the file system keeps them, whatever the user typed.
TEST(StoredPathTest, NamesEveryFolderAsTheSystemKeepsIt) {
  testing::TempDir dir;
  dir.write("app/sub/a.py", "");
  const std::string app = dir / "app";
  const InsideFolder inside(app);
  struct Case {
    std::string typed, named;
  } cases[] = {
      {".", app}, {"..", dir.path()}, {"../app", app}, {"./sub/..", app}, {"sub", dir / "app/sub"},
      {app, app}, {app + "/sub/../", app},
#ifdef _WIN32
      // Drive-relative: below the folder the drive is in, which is app.
      {std::string(1, app[0]) + ":sub", dir / "app/sub"},
      {"\\\\?\\" + app, app},
      {std::string(1, static_cast<char>(app[0] - 'A' + 'a')) + app.substr(1), app},
#endif
  };
  for (const Case& c : cases) EXPECT_EQ(stored(c.typed), c.named) << c.typed;
  EXPECT_FALSE(stored_path(dir / "missing")) << "a folder that is not there";
#ifndef _WIN32
  // Windows reads ".." from the text alone.
  EXPECT_FALSE(stored_path(dir / "missing/..")) << "a folder that is not there";
#endif
}

#ifdef _WIN32
TEST(StoredPathTest, WindowsGivesTheLetterCaseTheFolderWasMadeWith) {
  testing::TempDir dir;
  dir.write("ShopKit/a.py", "");
  const std::string made = dir / "ShopKit";
  std::string upper = made;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const InsideFolder inside(dir.path());
  for (const std::string& typed : {upper, std::string("SHOPKIT"), std::string("shopkit\\."), made}) {
    EXPECT_EQ(stored(typed), made) << typed;
  }
  EXPECT_FALSE(stored_path(dir / "Shop*")) << "a pattern names no folder";
}
#else
// A root reached through a link is named after the folder the link leads to, as the working
// folder inside it always is.
TEST(StoredPathTest, LinksAreNamedAfterTheFolderTheyLeadTo) {
  testing::TempDir dir;
  dir.write("deep/real/a.py", "");
  std::filesystem::create_directory_symlink(dir / "deep/real", dir / "app");
  const std::string real = dir / "deep/real";
  {
    const InsideFolder inside(dir.path());
    for (const char* typed : {"app", "app/", "./app/.", "app/../real"}) EXPECT_EQ(stored(typed), real) << typed;
    EXPECT_EQ(stored(dir / "app"), real);
    EXPECT_EQ(stored("app/.."), dir / "deep");
  }
  const InsideFolder inside_the_link(dir / "app");
  EXPECT_EQ(stored("."), real);
}
#endif

}  // namespace
}  // namespace ravlet::platform
