#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <string_view>
#include <vector>

#include "util/path_components.h"

namespace ravlet {
namespace {

using Parts = std::vector<std::string_view>;

TEST(PathComponents, SplitParentAndNames) {
  struct Case {
    std::string_view path;
    Parts components;
    std::optional<std::string_view> parent;
    std::optional<std::string_view> final_name;
    std::optional<std::string_view> parent_name;
    std::optional<std::string_view> stem;
    std::optional<std::string_view> extension;
  };
  constexpr auto none = std::nullopt;
  const Case cases[] = {
      {"./pkg/a.py", {".", "pkg", "a.py"}, "./pkg", "a.py", "pkg", "a", "py"},
      {"./a.py", {".", "a.py"}, ".", "a.py", none, "a", "py"},
      {"a.py", {"a.py"}, none, "a.py", none, "a", "py"},
      {".", {"."}, none, none, none, none, none},
      {"/", {"/"}, none, none, none, none, none},
      {"/a.py", {"/", "a.py"}, "/", "a.py", none, "a", "py"},
      // Repeated separators, inner "." and a trailing separator vanish; ".." stays.
      {"a//./b/", {"a", "b"}, "a", "b", "a", "b", none},
      {"a/../b", {"a", "..", "b"}, "a/..", "b", none, "b", none},
      {"a/..", {"a", ".."}, "a", none, "a", none, none},
      // Only the last "." splits, and one that starts the name does not.
      {"pkg/.env", {"pkg", ".env"}, "pkg", ".env", "pkg", ".env", none},
      {"pkg/a.tar.gz", {"pkg", "a.tar.gz"}, "pkg", "a.tar.gz", "pkg", "a.tar", "gz"},
      {"pkg/a.", {"pkg", "a."}, "pkg", "a.", "pkg", "a", ""},
      {"..a/b", {"..a", "b"}, "..a", "b", "..a", "b", none},
#ifdef _WIN32
      // Backslashes separate as well.
      {"C:\\proj\\pkg\\a.py", {"C:", "proj", "pkg", "a.py"}, "C:\\proj\\pkg", "a.py", "pkg", "a", "py"},
      {"\\pkg\\a.py", {"\\", "pkg", "a.py"}, "\\pkg", "a.py", "pkg", "a", "py"},
      // A verbatim path: its prefix is the root, only "\\" separates and "." is a name.
      {"\\\\?\\C:\\proj\\pkg.\\a.py", {"\\\\?\\", "C:", "proj", "pkg.", "a.py"}, "\\\\?\\C:\\proj\\pkg.", "a.py", "pkg.", "a",
       "py"},
      {"\\\\?\\C:\\x\\.\\a/b", {"\\\\?\\", "C:", "x", ".", "a/b"}, "\\\\?\\C:\\x\\.", "a/b", none, "a/b", none},
      {"\\\\?\\C:", {"\\\\?\\", "C:"}, "\\\\?\\", "C:", none, "C:", none},
#else
      // Elsewhere a backslash is a character of a name.
      {"pkg/x\\.py", {"pkg", "x\\.py"}, "pkg", "x\\.py", "pkg", "x\\", "py"},
      {"\\pkg\\a.py", {"\\pkg\\a.py"}, none, "\\pkg\\a.py", none, "\\pkg\\a", "py"},
#endif
      {"", {}, none, none, none, none, none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(path_components(c.path), c.components) << c.path;
    EXPECT_EQ(parent_path(c.path), c.parent) << c.path;
    EXPECT_EQ(final_component(c.path), c.final_name) << c.path;
    EXPECT_EQ(parent_name(c.path), c.parent_name) << c.path;
    EXPECT_EQ(path_file_stem(c.path), c.stem) << c.path;
    EXPECT_EQ(path_extension(c.path), c.extension) << c.path;
    EXPECT_EQ(path_component_count(c.path), c.components.size()) << c.path;
  }
}

TEST(PathComponents, LastPieceKeepsWhatFollowsTheLastSeparator) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"pkg/a.py", "a.py"}, {"a.py", "a.py"}, {"pkg/", ""}, {"/", ""}, {"", ""},
#ifdef _WIN32
      {"bin\\ravlet.exe", "ravlet.exe"},
#else
      {"bin\\ravlet", "bin\\ravlet"},
#endif
  };
  for (const auto& [path, piece] : cases) EXPECT_EQ(last_path_piece(path), piece) << path;
}

TEST(PathComponents, JoinsWriteOneSeparator) {
  struct Case {
    std::string_view directory, name, joined;
  } cases[] = {
#ifdef _WIN32
      // The platform's separator, after a root of any spelling.
      {"proj", "a.py", "proj\\a.py"},
      {"proj/", "a.py", "proj/a.py"},
      {"\\\\?\\C:\\proj", "pkg.", "\\\\?\\C:\\proj\\pkg."},
      {"C:", "proj", "C:\\proj"},
#else
      {"proj", "a.py", "proj/a.py"},
      {"proj/", "a.py", "proj/a.py"},
#endif
      {"", "a.py", "a.py"},
      {"/", "etc", "/etc"},
      // The name is appended even when it looks absolute: "~//x" stays below the home folder.
#ifdef _WIN32
      {"/home/me", "/x", "/home/me\\/x"},
#else
      {"/home/me", "/x", "/home/me//x"},
#endif
  };
  for (const Case& c : cases) EXPECT_EQ(append_path(c.directory, c.name), c.joined) << c.directory << " + " << c.name;

  const std::pair<std::string_view, std::string_view> round_trips[] = {
      {"/repo//pkg/./a.py", "/repo/pkg/a.py"}, {"./a//b/", "./a/b"}, {"a", "a"}, {"/", "/"}, {"", ""},
#ifdef _WIN32
      {"C:\\repo\\pkg\\a.py", "C:/repo/pkg/a.py"}, {"\\\\?\\C:\\repo\\a.py", "\\\\?\\C:/repo/a.py"},
#endif
  };
  for (const auto& [path, joined] : round_trips) {
    EXPECT_EQ(join_path_components(path_components(path)), joined) << path;
  }
}

TEST(PathComponents, PrefixesCompareWholeComponents) {
  struct Case {
    std::string_view path;
    std::string_view prefix;
    std::optional<Parts> rest;
  };
  const Case cases[] = {
      {"./src/pkg/a.py", "./src", Parts{"pkg", "a.py"}},
      {"./src/pkg/a.py", "./src/", Parts{"pkg", "a.py"}},
      {"./src/pkg/a.py", "src", std::nullopt},
      {"./srcx/a.py", "./src", std::nullopt},
      {"/repo/a.py", "/repo", Parts{"a.py"}},
      {"/repo/a.py", "/repo/a.py", Parts{}},
      {"a.py", "", Parts{"a.py"}},
      {"/repo", "/repo/a.py", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(components_after_prefix(c.path, c.prefix), c.rest) << c.path << " / " << c.prefix;
    EXPECT_EQ(path_starts_with(c.path, c.prefix), c.rest.has_value()) << c.path << " / " << c.prefix;
  }
}

TEST(PathComponents, PathBelowRootKeysSnapshots) {
  struct Case {
    std::string_view path;
    std::string_view root;
    std::string_view below;
  };
  const Case cases[] = {
      {"/repo/pkg/a.py", "/repo", "pkg/a.py"},
      // Spellings of one root give one key.
      {"/repo//pkg/./a.py", "/repo/", "pkg/a.py"},
      {"./repo/a.py", "repo", "./repo/a.py"},
      // A path outside the root, or beside it with a longer name, keeps its own spelling.
      {"/repox/a.py", "/repo", "/repox/a.py"},
      {"/elsewhere/a.py", "/repo", "/elsewhere/a.py"},
  };
  for (const Case& c : cases) EXPECT_EQ(path_below_root(c.path, c.root), c.below) << c.path << " / " << c.root;
}

// Paths from users and Git take the platform's separator; a verbatim path names exactly what it
// spells, so it stays as written.
TEST(PathComponents, PlatformSpellingUsesThePlatformsSeparator) {
  struct Case {
    std::string_view path;
    std::string_view spelled;
  };
  const Case cases[] = {
#ifdef _WIN32
      {"Z:/tmp/proj", "Z:\\tmp\\proj"},
      {"C:\\proj/pkg\\a.py", "C:\\proj\\pkg\\a.py"},
      {"./pkg/a.py", ".\\pkg\\a.py"},
      {"\\\\?\\C:\\proj/x", "\\\\?\\C:\\proj/x"},
      // A bare drive is its current folder, which a name joined below must stay in.
      {"C:", "C:."}, {"z:", "z:."}, {"C:pkg", "C:pkg"}, {"C:/", "C:\\"}, {"1:", "1:"},
#else
      {"/tmp/proj/pkg/a.py", "/tmp/proj/pkg/a.py"},
      {"pkg\\a.py", "pkg\\a.py"},
      {"C:", "C:"},
      {"\\\\?\\C:\\proj/x", "\\\\?\\C:\\proj/x"},
#endif
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform_path_spelling(c.path), c.spelled) << c.path;
#ifdef _WIN32
    EXPECT_EQ(is_verbatim_path(c.path), c.path.starts_with("\\\\?\\")) << c.path;
#else
    EXPECT_FALSE(is_verbatim_path(c.path)) << c.path;
#endif
  }
}

// What the scan's globs see of a file: never a folder above the root, nor the root's own name.
TEST(PathComponents, PathWithinRootIsWhatGlobsSee) {
  struct Case {
    std::string_view path;
    std::string_view root;
    std::string_view within;
  };
  const Case cases[] = {
      {"/home/u/tests/proj/pkg/a.py", "/home/u/tests/proj", "pkg/a.py"},
      {"tests/proj/pkg/a.py", "tests/proj", "pkg/a.py"},
      {"tests/proj/pkg/a.py", "tests/proj/", "pkg/a.py"},
      {"./pkg/a.py", ".", "pkg/a.py"},
      {"../proj/a.py", "..", "proj/a.py"},
      {"/a.py", "/", "a.py"},
      // A root that is one file: its name.
      {"tests/test_a.py", "tests/test_a.py", "test_a.py"},
      // Outside the root, or beside it with a longer name: the whole path.
      {"/repox/a.py", "/repo", "/repox/a.py"},
      {"", "/repo", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(path_within_root(c.path, c.root), c.within) << c.path << " / " << c.root;
}

// Backslashes become "/" on every platform, wherever they stand; nothing else changes.
TEST(PathComponents, ForwardSlashesReplaceEveryBackslash) {
  struct Case {
    std::string_view path;
    std::string_view written;
  };
  const Case cases[] = {
      {"C:\\proj\\pkg\\a.py", "C:/proj/pkg/a.py"},
      {"\\\\server\\share", "//server/share"},
      {"pkg\\", "pkg/"},
      {"mixed/a\\b.py", "mixed/a/b.py"},
      {"plain/a.py", "plain/a.py"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(with_forward_slashes(c.path), c.written) << c.path;
    std::string buffer = "stale";
    EXPECT_EQ(with_forward_slashes(c.path, buffer), c.written) << c.path;
  }
  // Without a backslash the input itself comes back, so the hot path never copies.
  std::string_view plain = "pkg/a.py";
  std::string buffer;
  EXPECT_EQ(with_forward_slashes(plain, buffer).data(), plain.data());
}

}  // namespace
}  // namespace ravlet
