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

struct KeptArrays {
  std::mutex mutex;
  std::vector<std::vector<std::uint32_t>> arrays;
};

KeptArrays& kept_arrays() {
  static KeptArrays* kept = new KeptArrays;
  return *kept;
}

std::size_t rounded_for_reuse(std::size_t count) {
  constexpr std::size_t kSmallest = 4096;
  if (count < kSmallest) return count;
  const std::size_t step = std::bit_floor(count) / 16;
  return (count + step - 1) / step * step;
}

// Made once and never destroyed, so nothing kept in it is freed at exit either.
struct ValuesKeptUntilExit {
  std::mutex mutex;
  std::vector<std::unique_ptr<detail::KeptUntilExit>> values;
};

ValuesKeptUntilExit& values_kept_until_exit() {
  static ValuesKeptUntilExit* kept = new ValuesKeptUntilExit;
  return *kept;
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
    auto best = kept.arrays.end();
    for (auto it = kept.arrays.begin(); it != kept.arrays.end(); ++it) {
      if (it->capacity() >= count && (best == kept.arrays.end() || it->capacity() < best->capacity())) best = it;
    }
    if (best != kept.arrays.end()) {
      words = std::move(*best);
      kept.arrays.erase(best);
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
  if (kept.arrays.size() == kKeptArrays) {
    // Keep the larger ones: they are what fresh pages cost most for.
    auto smallest = std::min_element(kept.arrays.begin(), kept.arrays.end(),
                                     [](const auto& left, const auto& right) { return left.capacity() < right.capacity(); });
    if (smallest->capacity() >= taken.capacity()) return;
    *smallest = std::move(taken);
    return;
  }
  kept.arrays.push_back(std::move(taken));
}

void detail::keep_until_exit(std::unique_ptr<KeptUntilExit> kept) {
  ValuesKeptUntilExit& list = values_kept_until_exit();
  std::lock_guard lock(list.mutex);
  list.values.push_back(std::move(kept));
}

}  // namespace ravlet::platform
