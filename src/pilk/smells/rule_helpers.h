#pragma once
// Small helpers more than one rule file needs.

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace ravlet {

// Finding metrics are 32-bit; the counts and limits behind them never come near that.
inline std::uint32_t low32(std::uint64_t value) { return static_cast<std::uint32_t>(value); }

// A count as a finding metric, held at the largest metric rather than wrapped.
inline std::uint32_t to_metric(std::uint64_t count) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, UINT32_MAX));
}

}  // namespace ravlet
