#include "platform/memory.h"

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace ravlet::platform {
namespace {

// A value kept until exit is never destroyed: what it holds stays alive.
TEST(KeepUntilExitTest, KeepsTheValueAlive) {
  auto value = std::make_shared<int>(7);
  keep_until_exit(std::shared_ptr<int>(value));
  EXPECT_EQ(value.use_count(), 2);
}

// An array given back to a pool serves the pool's next request that fits it, also one a little
// larger than the array first asked for, and comes back empty; another pool never hands it out.
TEST(WordArrayPoolTest, GivenBackArraysServeLaterRequests) {
  WordArrayPool pool;
  WordArrayPool other;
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
    std::vector<std::uint32_t> words = pool.take(c.first);
    ASSERT_GE(words.capacity(), c.first) << c.name;
    words.assign(c.first, 7);
    const std::uint32_t* block = words.data();
    pool.give_back(std::move(words));
    std::vector<std::uint32_t> elsewhere = other.take(c.second);
    EXPECT_NE(elsewhere.data(), block) << c.name;
    std::vector<std::uint32_t> again = pool.take(c.second);
    EXPECT_GE(again.capacity(), c.second) << c.name;
    EXPECT_TRUE(again.empty()) << c.name;
    EXPECT_EQ(again.data() == block, c.same_block) << c.name;
    pool.give_back(std::move(again));
    other.give_back(std::move(elsewhere));
  }
}

// The hint moves a heap's written pages into large ones: whatever the thread had written before it,
// in small blocks and large, must read back the same, and blocks allocated after it must be usable.
TEST(HeapPagesTest, HintKeepsWhatTheHeapHolds) {
  grow_heaps_in_large_steps();
  std::thread worker([] {
    std::vector<std::unique_ptr<std::uint64_t[]>> blocks;
    for (std::size_t i = 0; i < 64; ++i) {
      const std::size_t count = 16 + i * 997;
      auto block = std::make_unique<std::uint64_t[]>(count);
      for (std::size_t k = 0; k < count; ++k) block[k] = i * 1'000'003 + k;
      blocks.push_back(std::move(block));
    }
    prefer_large_pages_for_thread_heap();
    prefer_large_pages_for_thread_heap();
    auto later = std::make_unique<std::uint64_t[]>(1 << 20);
    for (std::size_t k = 0; k < (1u << 20); ++k) later[k] = k;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      const std::size_t count = 16 + i * 997;
      for (std::size_t k = 0; k < count; ++k) ASSERT_EQ(blocks[i][k], i * 1'000'003 + k) << i << ":" << k;
    }
    for (std::size_t k = 0; k < (1u << 20); ++k) ASSERT_EQ(later[k], k);
  });
  worker.join();
}

}  // namespace
}  // namespace ravlet::platform
