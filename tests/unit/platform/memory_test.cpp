#include "platform/memory.h"

#include <cstdint>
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

}  // namespace
}  // namespace ravlet::platform
