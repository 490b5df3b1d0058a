#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "util/path_order.h"

namespace ravlet {
namespace {

std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> parts(1);
  for (char c : path) {
    if (c == '/') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

// The order as it is defined: split, then compare the lists of byte strings.
bool reference_less(const std::string& left, const std::string& right) {
  const auto bytes_less = [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
  };
  const std::vector<std::string> a = components(left), b = components(right);
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), bytes_less);
}

TEST(PathOrderTest, ComparesComponentsWithProperPrefixFirst) {
  const struct {
    const char* left;
    const char* right;
    bool left_first;
  } cases[] = {
      {"a/b/c.py", "a/b.py", true},      // plain string order would put a/b.py first
      {"a/b", "a/b/c", true},
      {"a/b-c/x.py", "a/b/x.py", false},  // '-' sorts before '/' as bytes, but b is a shorter component
      {"pkg/a.py", "pkg/B.py", false},    // raw bytes, no case folding
      {"a/\xC3\xA9.py", "a/z.py", false}, // bytes above 0x7F are unsigned
      {"./x.py", "./a/x.py", false},
      {"", "a", true},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(PathOrder{}(row.left, row.right), row.left_first) << row.left << " vs " << row.right;
    EXPECT_EQ(PathOrder{}(row.right, row.left), !row.left_first) << row.right << " vs " << row.left;
  }
  EXPECT_EQ(compare_paths("a/b.py", "a/b.py"), std::strong_ordering::equal);
#ifdef _WIN32
  // Either separator ends a component, so both spellings sort alike and name one path.
  EXPECT_TRUE(PathOrder{}("a\\b\\c.py", "a\\b.py"));
  EXPECT_TRUE(PathOrder{}("a\\b-c\\x.py", "a/b-c/y.py"));
  EXPECT_TRUE(PathOrder{}("a\\b\\x.py", "a\\b-c\\x.py"));
  EXPECT_EQ(compare_paths("C:\\proj\\a.py", "C:/proj/a.py"), std::strong_ordering::equal);
#else
  // Elsewhere a backslash is a byte of a name.
  EXPECT_TRUE(PathOrder{}("a\\b/x.py", "a\\b.py"));
  EXPECT_NE(compare_paths("a\\b", "a/b"), std::strong_ordering::equal);
#endif
}

TEST(PathOrderTest, AgreesWithSplittingOnRandomPaths) {
  std::mt19937 random(7);
  const char alphabet[] = {'a', 'b', '.', '/', '-', '\xFF'};
  std::vector<std::string> paths(400);
  for (std::string& path : paths) {
    const std::size_t size = random() % 7;
    for (std::size_t i = 0; i < size; ++i) path += alphabet[random() % std::size(alphabet)];
  }
  for (const std::string& left : paths) {
    for (const std::string& right : paths) {
      ASSERT_EQ(PathOrder{}(left, right), reference_less(left, right)) << left << " vs " << right;
      ASSERT_EQ(compare_paths(left, right) == 0, left == right) << left << " vs " << right;
    }
  }
}

TEST(PathOrderTest, WorksAsSortAndMapOrder) {
  std::vector<std::string> paths = {"a/b.py", "a/b/c.py", "a.py", "a/a.py", "b.py"};
  std::sort(paths.begin(), paths.end(), PathOrder{});
  EXPECT_EQ(paths, (std::vector<std::string>{"a/a.py", "a/b/c.py", "a/b.py", "a.py", "b.py"}));

  std::map<std::string, int, PathOrder> snapshot = {{"a/b.py", 1}, {"a/b/c.py", 2}};
  EXPECT_EQ(snapshot.begin()->first, "a/b/c.py");
  EXPECT_EQ(snapshot.find(std::string_view("a/b.py"))->second, 1);
}

}  // namespace
}  // namespace ravlet
