#pragma once
// What the metrics store counts per detector: carried by the events, summed into the totals and
// found by comparing baselines.

#include <cstdint>
#include <map>
#include <string>

namespace ravlet::metrics {

// A count of findings and the seconds they summed to (open time or time until they came back).
struct Resolved {
  std::uint64_t count = 0;
  std::uint64_t secs_total = 0;
  friend bool operator==(const Resolved&, const Resolved&) = default;
};

// Detector key to statistic, in byte-wise key order.
using DetectorStats = std::map<std::string, Resolved>;
using DetectorCounts = std::map<std::string, std::uint64_t>;

}  // namespace ravlet::metrics
