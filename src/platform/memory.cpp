#include "platform/memory.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#if defined(__linux__)
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/fs.h"
#include "platform/process_args.h"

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

#if defined(__linux__) && defined(__GLIBC__)
constexpr const char* kTunablesVariable = "GLIBC_TUNABLES";
// Large pages behind the heaps, and heaps that grow by 32 MiB at a time: only the part a heap
// starts with is advised, so a small step would leave most of a large scan on small pages.
constexpr std::string_view kLargePageHeaps = "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=33554432";

// The allocator's request for large pages is heard only in this mode; in "always" every heap
// has them already, in "never" none can.
bool large_pages_on_request() {
  Expected<std::string> mode = read_file("/sys/kernel/mm/transparent_hugepage/enabled", 4096);
  return mode && mode->find("[madvise]") != std::string::npos;
}

// A program run under valgrind would be started again outside it.
bool under_valgrind() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::string_view(preload).find("vgpreload") != std::string_view::npos;
}

void set_tunables(const std::string& value) {
  if (value.empty()) {
    ::unsetenv(kTunablesVariable);
  } else {
    ::setenv(kTunablesVariable, value.c_str(), 1);
  }
}
#endif

}  // namespace

void restart_with_large_page_heaps() {
#if defined(__linux__) && defined(__GLIBC__)
  const char* set = std::getenv(kTunablesVariable);
  const std::string before = set == nullptr ? "" : set;
  if (before.ends_with(kLargePageHeaps)) {
    // Started again: the settings were read at start, the children get the environment as it was.
    std::string original = before.substr(0, before.size() - kLargePageHeaps.size());
    if (!original.empty()) original.pop_back();
    set_tunables(original);
    return;
  }
  if (before.find("glibc.malloc.hugetlb") != std::string::npos ||
      before.find("glibc.malloc.top_pad") != std::string::npos) {
    return;
  }
  // A privileged program ignores the settings and would start again for ever.
  if (::getauxval(AT_SECURE) != 0 || under_valgrind() || !large_pages_on_request()) return;
  std::vector<std::string> arguments = process_arguments();
  if (arguments.empty()) return;
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  set_tunables(before.empty() ? std::string(kLargePageHeaps) : before + ":" + std::string(kLargePageHeaps));
  ::execv("/proc/self/exe", argv.data());
  // Still here: the program could not be started again, and runs on as it is.
  set_tunables(before);
#endif
}

void prefer_large_pages(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
  // Below a few large pages the hint is not worth a system call.
  if (data == nullptr || bytes < 2 * kLargePage) return;
  const auto first = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (first + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t end = (first + bytes) & ~(kLargePage - 1);
  if (end <= begin) return;
  // Only a hint: a refusal leaves ordinary pages, which is what there was before.
  (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

void keep_freed_memory_for_reuse() {
  reuse_freed_memory.store(true, std::memory_order_relaxed);
#if defined(__GLIBC__)
  // Blocks up to the largest threshold the allocator accepts come from its heaps, which can be
  // reused, rather than from mappings of their own, which go back to the system when freed.
  (void)::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  // Never hand the free top of a heap back to the system.
  (void)::mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
#endif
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

}  // namespace ravlet::platform
