#pragma once

#include <chrono>
#include <cstdint>

namespace ravlet::platform {

using MonotonicClock = std::chrono::steady_clock;

// Milliseconds since `start`, as a fraction.
inline double elapsed_ms(MonotonicClock::time_point start) {
  return std::chrono::duration<double, std::milli>(MonotonicClock::now() - start).count();
}

// Wall-clock time as UNIX seconds.
inline std::uint64_t unix_seconds() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// Wall-clock time as UNIX nanoseconds, the scale of `EntryStamp` (path_status.h). File systems
// stamp entries from a coarser clock (a few milliseconds; two seconds on FAT), so a stamp can
// lag this by up to one of their ticks.
inline std::int64_t unix_nanoseconds() {
  return static_cast<std::int64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

}  // namespace ravlet::platform
