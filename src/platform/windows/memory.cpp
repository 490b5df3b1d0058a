#include "platform/memory.h"

#include <malloc.h>

#include "platform/system_parts.h"
#include "platform/windows/win.h"

#include <psapi.h>

namespace ravlet::platform {

void* map_memory(std::size_t bytes, bool large_pages) {
  (void)large_pages;
  return ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void unmap_memory(void* data, std::size_t bytes) {
  (void)bytes;
  (void)::VirtualFree(data, 0, MEM_RELEASE);
}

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

std::size_t detail::resident_memory() {
  PROCESS_MEMORY_COUNTERS counters{};
  if (!::K32GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.WorkingSetSize;
}

}  // namespace ravlet::platform
