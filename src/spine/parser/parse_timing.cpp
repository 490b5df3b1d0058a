/*
 * Converts the monotonic-clock time since a start point into whole microseconds for the timing
 * counters.
 */
#include "spine/parser/parse_timing.h"

#include <chrono>

namespace ravlet {

std::uint64_t elapsed_microseconds(platform::MonotonicClock::time_point start) {
  auto elapsed = platform::MonotonicClock::now() - start;
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  // The part below one second goes to nanoseconds and then whole microseconds, so 2.0000015
  // seconds gives 2,000,001.
  auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - seconds);
  return static_cast<std::uint64_t>(seconds.count()) * 1'000'000 + static_cast<std::uint64_t>(nanoseconds.count()) / 1'000;
}

}  // namespace ravlet
