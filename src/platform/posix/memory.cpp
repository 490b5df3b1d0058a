#include "platform/memory.h"

#include <cstdint>
#include <limits>

#include "platform/system_parts.h"

#if defined(__linux__)
#include <sys/mman.h>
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
