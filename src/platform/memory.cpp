#include "platform/memory.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <limits>
#include <mutex>
#include <utility>

#include "platform/system_parts.h"

namespace ravlet::platform {
namespace {

std::atomic<bool> reuse_freed_memory{false};

// A few concurrent scans each hold a handful of arrays at once.
constexpr std::size_t kKeptArrays = 16;

// What the process keeps for later, one list per kind of item: made once and never destroyed, so
// nothing in it is freed at exit either.
template <typename Item>
struct KeptList {
  std::mutex mutex;
  std::vector<Item> items;
};

template <typename Item>
KeptList<Item>& kept_list() {
  static KeptList<Item>* kept = new KeptList<Item>;
  return *kept;
}

using KeptArrays = KeptList<std::vector<std::uint32_t>>;
KeptArrays& kept_arrays() { return kept_list<std::vector<std::uint32_t>>(); }

std::size_t rounded_for_reuse(std::size_t count) {
  constexpr std::size_t kSmallest = 4096;
  if (count < kSmallest) return count;
  const std::size_t step = std::bit_floor(count) / 16;
  return (count + step - 1) / step * step;
}

}  // namespace

void keep_freed_memory_for_reuse() {
  reuse_freed_memory.store(true, std::memory_order_relaxed);
  detail::keep_allocator_memory();
}

std::vector<std::uint32_t> take_word_array(std::size_t count) {
  std::vector<std::uint32_t> words;
  if (reuse_freed_memory.load(std::memory_order_relaxed)) {
    KeptArrays& kept = kept_arrays();
    std::lock_guard lock(kept.mutex);
    // The smallest array that is large enough.
    auto best = kept.items.end();
    for (auto it = kept.items.begin(); it != kept.items.end(); ++it) {
      if (it->capacity() >= count && (best == kept.items.end() || it->capacity() < best->capacity())) best = it;
    }
    if (best != kept.items.end()) {
      words = std::move(*best);
      kept.items.erase(best);
      return words;
    }
    count = rounded_for_reuse(count);
  }
  reserve_with_large_pages(words, count);
  return words;
}

void give_back_word_array(std::vector<std::uint32_t>&& words) {
  std::vector<std::uint32_t> taken = std::move(words);
  if (!reuse_freed_memory.load(std::memory_order_relaxed) || taken.capacity() == 0) return;
  taken.clear();
  KeptArrays& kept = kept_arrays();
  std::lock_guard lock(kept.mutex);
  if (kept.items.size() == kKeptArrays) {
    // Keep the larger ones: they are what fresh pages cost most for.
    auto smallest = std::min_element(kept.items.begin(), kept.items.end(),
                                     [](const auto& left, const auto& right) { return left.capacity() < right.capacity(); });
    if (smallest->capacity() >= taken.capacity()) return;
    *smallest = std::move(taken);
    return;
  }
  kept.items.push_back(std::move(taken));
}

void detail::keep_until_exit(std::unique_ptr<KeptUntilExit> kept) {
  KeptList<std::unique_ptr<KeptUntilExit>>& list = kept_list<std::unique_ptr<KeptUntilExit>>();
  std::lock_guard lock(list.mutex);
  list.items.push_back(std::move(kept));
}

}  // namespace ravlet::platform
