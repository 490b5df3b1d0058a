#include "platform/memory.h"

#include "platform/system_parts.h"

namespace ravlet::platform {

// Large pages need a privilege that ordinary accounts lack; the allocator keeps no settings to
// tune. Both hints do nothing here.
void prefer_large_pages(void* data, std::size_t bytes) {
  (void)data;
  (void)bytes;
}

void detail::keep_allocator_memory() {}

}  // namespace ravlet::platform
