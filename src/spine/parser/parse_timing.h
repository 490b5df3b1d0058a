#pragma once
// The parse work counters of one scan, owned by the scan: several scans may run at once. The
// scan hands them to parsing and fingerprinting only when timing is on; their worker threads add
// to them.

#include <atomic>
#include <cstdint>

#include "platform/clock.h"

namespace ravlet {

struct ParseTimingCounters {
  // Microseconds summed over files and threads.
  std::atomic<std::uint64_t> tree{0};
  std::atomic<std::uint64_t> walk{0};
  std::atomic<std::uint64_t> depth{0};
  std::atomic<std::uint64_t> read{0};
  std::atomic<std::uint64_t> hash{0};
};

// Whole microseconds since `start` (sub-microsecond remainder dropped).
std::uint64_t elapsed_microseconds(platform::MonotonicClock::time_point start);

// Adds the time since `start` to `counter`.
inline void add_elapsed(std::atomic<std::uint64_t>& counter, platform::MonotonicClock::time_point start) {
  counter.fetch_add(elapsed_microseconds(start), std::memory_order_relaxed);
}

}  // namespace ravlet
