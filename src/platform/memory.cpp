#include "platform/memory.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <mutex>
#include <utility>

#include "platform/system_parts.h"

namespace ravlet::platform {
namespace {

// A few concurrent scans each hold a handful of arrays at once.
constexpr std::size_t kKeptArrays = 16;

// Values kept until exit: made once and never destroyed, so nothing in it is freed at exit either.
struct KeptUntilExitList {
  std::mutex mutex;
  std::vector<std::unique_ptr<detail::KeptUntilExit>> items;
};

KeptUntilExitList& kept_until_exit_list() {
  static KeptUntilExitList* kept = new KeptUntilExitList;
  return *kept;
}

std::size_t rounded_for_reuse(std::size_t count) {
  constexpr std::size_t kSmallest = 4096;
  if (count < kSmallest) return count;
  const std::size_t step = std::bit_floor(count) / 16;
  return (count + step - 1) / step * step;
}

}  // namespace

void keep_freed_memory_for_reuse() { detail::keep_allocator_memory(); }

void release_freed_memory_after_round(bool round_built_afresh) {
  static std::mutex mutex;
  static std::size_t settled = 0;  // resident after the first round since the last release; 0: none yet
  std::lock_guard lock(mutex);
  if (!round_built_afresh) {
    const std::size_t resident = detail::resident_memory();
    if (resident == 0) return;
    if (settled == 0) {
      settled = resident;
      return;
    }
    if (resident - std::min(resident, settled) <= settled / 4) return;
  }
  release_freed_memory();
  settled = 0;
}

WordArrayPool::WordArrayPool() = default;

WordArrayPool::~WordArrayPool() = default;

std::vector<std::uint32_t> WordArrayPool::take(std::size_t count) {
  {
    std::lock_guard lock(mutex_);
    // The smallest array that is large enough.
    auto best = kept_.end();
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      if (it->capacity() >= count && (best == kept_.end() || it->capacity() < best->capacity())) best = it;
    }
    if (best != kept_.end()) {
      std::vector<std::uint32_t> words = std::move(*best);
      kept_.erase(best);
      return words;
    }
  }
  std::vector<std::uint32_t> words;
  reserve_with_large_pages(words, rounded_for_reuse(count));
  return words;
}

void WordArrayPool::give_back(std::vector<std::uint32_t>&& words) {
  std::vector<std::uint32_t> taken = std::move(words);
  if (taken.capacity() == 0) return;
  taken.clear();
  std::lock_guard lock(mutex_);
  if (kept_.size() == kKeptArrays) {
    // Keep the larger ones: they are what fresh pages cost most for.
    auto smallest = std::min_element(kept_.begin(), kept_.end(),
                                     [](const auto& left, const auto& right) { return left.capacity() < right.capacity(); });
    if (smallest->capacity() >= taken.capacity()) return;
    *smallest = std::move(taken);
    return;
  }
  kept_.push_back(std::move(taken));
}

std::vector<std::uint32_t> take_word_array(WordArrayPool* pool, std::size_t count) {
  if (pool != nullptr) return pool->take(count);
  std::vector<std::uint32_t> words;
  reserve_with_large_pages(words, count);
  return words;
}

void give_back_word_array(WordArrayPool* pool, std::vector<std::uint32_t>&& words) {
  std::vector<std::uint32_t> taken = std::move(words);
  if (pool != nullptr) pool->give_back(std::move(taken));
}

void detail::keep_until_exit(std::unique_ptr<KeptUntilExit> kept) {
  KeptUntilExitList& list = kept_until_exit_list();
  std::lock_guard lock(list.mutex);
  list.items.push_back(std::move(kept));
}

}  // namespace ravlet::platform
