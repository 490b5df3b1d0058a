#include "platform/memory.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include <sched.h>
#include <sys/mman.h>

#include "platform/system_parts.h"

#if defined(__linux__)
#include <fcntl.h>
#include <unistd.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace ravlet::platform {

void release_freed_memory() {
#if defined(__GLIBC__)
  (void)::malloc_trim(0);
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

// The allocator's own layout is read here (glibc's: a thread's heap is a 64 MiB-aligned mapping,
// and bit 2 of a block's size word marks a block outside the main heap), never written; if it
// were other than assumed, the hints would fall on memory that gains nothing from them.
#if defined(__GLIBC__) && defined(__linux__) && defined(MADV_HUGEPAGE) && !defined(__SANITIZE_ADDRESS__)
#define RAVLET_ADVISE_HEAPS 1
#endif

#if defined(RAVLET_ADVISE_HEAPS)
namespace {

std::atomic<bool> large_pages_usable{false};

// Where the system never backs ordinary memory with large pages, the hints are only system calls.
bool system_offers_large_pages() {
  const int fd = ::open("/sys/kernel/mm/transparent_hugepage/enabled", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[128];
  const ssize_t got = ::read(fd, text, sizeof text);
  ::close(fd);
  if (got <= 0) return false;
  const std::string_view modes(text, static_cast<std::size_t>(got));
  return modes.find("[always]") != std::string_view::npos || modes.find("[madvise]") != std::string_view::npos;
}

}  // namespace
#endif

void* map_memory(std::size_t bytes, bool large_pages) {
  constexpr std::size_t kLargePage = std::size_t{2} << 20;
#if defined(RAVLET_ADVISE_HEAPS)
  if (large_pages && bytes % kLargePage == 0 && large_pages_usable.load(std::memory_order_relaxed)) {
    // One large page more than asked, so that a boundary lies within; the rest goes back at once.
    void* wide = ::mmap(nullptr, bytes + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (wide == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(wide);
    const std::uintptr_t aligned = (start + kLargePage - 1) & ~(std::uintptr_t{kLargePage} - 1);
    if (aligned > start) (void)::munmap(wide, aligned - start);
    if (const std::uintptr_t tail = start + kLargePage - aligned; tail > 0) {
      (void)::munmap(reinterpret_cast<void*>(aligned + bytes), tail);
    }
    (void)::madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
  }
#else
  (void)large_pages;
  (void)kLargePage;
#endif
  void* data = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return data == MAP_FAILED ? nullptr : data;
}

void unmap_memory(void* data, std::size_t bytes) { (void)::munmap(data, bytes); }

void grow_heaps_in_large_steps() {
#if defined(RAVLET_ADVISE_HEAPS)
  if (!system_offers_large_pages()) return;
  large_pages_usable.store(true, std::memory_order_relaxed);
  // A heap that grows by a little at a time never holds a whole large page at its growing end.
  (void)::mallopt(M_TOP_PAD, 32 << 20);
#endif
}

void prefer_large_pages_for_thread_heap() {
#if defined(RAVLET_ADVISE_HEAPS)
  if (!large_pages_usable.load(std::memory_order_relaxed)) return;
  constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
  constexpr std::uintptr_t kHeapSpan = std::uintptr_t{64} << 20;
  constexpr int kCollapse = 25;  // MADV_COLLAPSE, which older headers lack
  thread_local std::uintptr_t advised_heap = 0;
  static std::atomic<std::uintptr_t> advised_break{0};

  void* probe = ::malloc(64);
  if (probe == nullptr) return;
  const auto address = reinterpret_cast<std::uintptr_t>(probe);
  // The size word sits just before the block, outside what the compiler knows of it.
  std::size_t size_word = 0;
  std::memcpy(&size_word, reinterpret_cast<const void*>(address - sizeof size_word), sizeof size_word);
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

std::size_t detail::resident_memory() {
#if defined(__linux__)
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[128];
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return 0;
  text[got] = '\0';
  // The second number counts resident pages.
  unsigned long long size = 0;
  unsigned long long pages = 0;
  if (std::sscanf(text, "%llu %llu", &size, &pages) != 2) return 0;
  return static_cast<std::size_t>(pages) * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
#else
  return 0;
#endif
}

void detail::keep_allocator_memory() {
#if defined(__GLIBC__)
  // Blocks up to the largest threshold the allocator accepts come from its heaps, which can be
  // reused, rather than from mappings of their own, which go back to the system when freed.
  (void)::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  // Never hand the free top of a heap back to the system.
  (void)::mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
  // One heap for each processor, as the data-parallel pool uses them. Each takes 64 MiB of address
  // space, and the allocator gives every thread that allocates a heap of its own up to eight
  // times as many, so a server whose scans ran on ever more of its threads kept ever more heaps.
  cpu_set_t processors;
  CPU_ZERO(&processors);
  const int count = ::sched_getaffinity(0, sizeof processors, &processors) == 0 ? CPU_COUNT(&processors) : 0;
  if (count > 0) (void)::mallopt(M_ARENA_MAX, count);
#endif
}

}  // namespace ravlet::platform
