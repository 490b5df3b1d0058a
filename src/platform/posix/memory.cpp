#include "platform/memory.h"

#include <cstdint>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <limits>

#include "platform/system_parts.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace ravlet::platform {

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

// The allocator's own layout is read here (glibc's: a thread's heap is a 64 MiB-aligned mapping,
// and bit 2 of a block's size word marks a block outside the main heap), never written; if it
// were other than assumed, the hints would fall on memory that gains nothing from them.
#if defined(__GLIBC__) && defined(__linux__) && defined(MADV_HUGEPAGE) && !defined(__SANITIZE_ADDRESS__)
#define RAVLET_ADVISE_HEAPS 1
#endif

void grow_heaps_in_large_steps() {
#if defined(RAVLET_ADVISE_HEAPS)
  // A heap that grows by a little at a time never holds a whole large page at its growing end.
  (void)::mallopt(M_TOP_PAD, 32 << 20);
#endif
}

void prefer_large_pages_for_thread_heap() {
#if defined(RAVLET_ADVISE_HEAPS)
  constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
  constexpr std::uintptr_t kHeapSpan = std::uintptr_t{64} << 20;
  constexpr int kCollapse = 25;  // MADV_COLLAPSE, which older headers lack
  thread_local std::uintptr_t advised_heap = 0;
  static std::atomic<std::uintptr_t> advised_break{0};

  void* probe = ::malloc(64);
  if (probe == nullptr) return;
  const std::size_t size_word = static_cast<const std::size_t*>(probe)[-1];
  const auto address = reinterpret_cast<std::uintptr_t>(probe);
  ::free(probe);

  if ((size_word & 4) != 0) {
    const std::uintptr_t heap = address & ~(kHeapSpan - 1);
    if (heap == advised_heap) return;
    advised_heap = heap;
    (void)::madvise(reinterpret_cast<void*>(heap), kHeapSpan, MADV_HUGEPAGE);
    // The heap's first large page was written before this call and so holds small pages; moving
    // them into one large page now spares a fault for each of the rest.
    (void)::madvise(reinterpret_cast<void*>(heap), kLargePage, kCollapse);
    return;
  }
  // The main heap grows at the program break, each step a mapping of its own that needs the hint.
  const auto program_break = reinterpret_cast<std::uintptr_t>(::sbrk(0));
  const std::uintptr_t end = (program_break + kLargePage - 1) & ~(kLargePage - 1);
  std::uintptr_t previous = advised_break.load(std::memory_order_relaxed);
  if (end <= previous || !advised_break.compare_exchange_strong(previous, end)) return;
  const std::uintptr_t begin = std::max(previous, address & ~(kLargePage - 1));
  (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

void detail::keep_allocator_memory() {
#if defined(__GLIBC__)
  // Blocks up to the largest threshold the allocator accepts come from its heaps, which can be
  // reused, rather than from mappings of their own, which go back to the system when freed.
  (void)::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  // Never hand the free top of a heap back to the system.
  (void)::mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
#endif
}

}  // namespace ravlet::platform
