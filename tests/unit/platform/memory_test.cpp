#include "platform/memory.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ravlet::platform {
namespace {

// Once a process keeps freed memory, an array given back serves the next request that fits it,
// also one a little larger than the array first asked for, and comes back empty.
TEST(WordArrayTest, GivenBackArraysServeLaterRequests) {
  keep_freed_memory_for_reuse();
  struct Case {
    const char* name;
    std::size_t first;
    std::size_t second;
    bool same_block;
  };
  const Case cases[] = {
      {"the same size again", 300'000, 300'000, true},
      {"a few words more", 300'000, 300'040, true},
      {"smaller", 300'000, 1'000, true},
      {"far larger", 300'000, 3'000'000, false},
  };
  for (const Case& c : cases) {
    std::vector<std::uint32_t> words = take_word_array(c.first);
    ASSERT_GE(words.capacity(), c.first) << c.name;
    words.assign(c.first, 7);
    const std::uint32_t* block = words.data();
    give_back_word_array(std::move(words));
    std::vector<std::uint32_t> again = take_word_array(c.second);
    EXPECT_GE(again.capacity(), c.second) << c.name;
    EXPECT_TRUE(again.empty()) << c.name;
    EXPECT_EQ(again.data() == block, c.same_block) << c.name;
    give_back_word_array(std::move(again));
  }
}

#if defined(__linux__) && defined(__GLIBC__)
// A program started again with large-page heaps hands its children the allocator settings the
// user gave, or none. (The restart itself cannot run inside a test: it would start the tests again.)
TEST(LargePageHeapsTest, ProgramStartedAgainRestoresTheSettings) {
  const std::string ours = "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=33554432";
  struct Case {
    const char* name;
    std::string inherited;
    std::optional<std::string> restored;
  };
  const Case cases[] = {
      {"none of the user's", ours, std::nullopt},
      {"the user's before ours", "glibc.malloc.check=0:" + ours, "glibc.malloc.check=0"},
  };
  for (const Case& c : cases) {
    ::setenv("GLIBC_TUNABLES", c.inherited.c_str(), 1);
    restart_with_large_page_heaps();
    const char* now = std::getenv("GLIBC_TUNABLES");
    EXPECT_EQ(now ? std::optional<std::string>(now) : std::nullopt, c.restored) << c.name;
  }
  ::unsetenv("GLIBC_TUNABLES");
}
#endif

}  // namespace
}  // namespace ravlet::platform
