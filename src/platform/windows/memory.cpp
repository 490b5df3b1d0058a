#include "platform/memory.h"

#include <malloc.h>

#include "platform/system_parts.h"

namespace ravlet::platform {

std::size_t allocated_block_size(void* block) { return ::_msize(block); }

void release_freed_memory() { (void)::_heapmin(); }

// Large pages need a privilege that ordinary accounts lack; the allocator keeps no settings to
// tune. These hints do nothing here.
void prefer_large_pages(void* data, std::size_t bytes) {
  (void)data;
  (void)bytes;
}

void grow_heaps_in_large_steps() {}

void prefer_large_pages_for_thread_heap() {}

void detail::keep_allocator_memory() {}

}  // namespace ravlet::platform
