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

}  // namespace ravlet::platform
