#include "crawl/path_order.h"

#include <gtest/gtest.h>

#include <string_view>

namespace ravlet {
namespace {

struct OrderCase {
  std::string_view left;
  std::string_view right;
  bool left_first;
};

TEST(PathOrder, ComponentByComponent) {
  const OrderCase cases[] = {
      {"a/b/c.py", "a/b.py", true},   // a plain text sort puts a/b.py first
      {"a/b.py", "a/b/c.py", false},
      {"a/x.py", "a-b/x.py", true},   // "a" is a prefix of "a-b" as a component
      {"a", "a/b", true},
      {"B.py", "a.py", true},         // raw bytes: upper case first
      {"z.py", "\xff.py", true},
      {"./a.py", "./b.py", true},
      {"a.py", "a.py", false},
  };
  for (const OrderCase& test : cases) {
    EXPECT_EQ(compare_paths_by_component(test.left, test.right) < 0, test.left_first)
        << test.left << " vs " << test.right;
  }
  EXPECT_EQ(compare_paths_by_component("a/b.py", "a/b.py"), std::strong_ordering::equal);
}

}  // namespace
}  // namespace ravlet
