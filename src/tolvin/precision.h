#pragma once
// The one rule for a detector whose findings the user mostly dismisses.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace ravlet::metrics {
struct Totals;
}

namespace ravlet {

std::uint64_t verdict_count(const metrics::Totals& totals, std::string_view verdict, std::string_view detector);
bool detector_has_low_precision(const metrics::Totals& totals, const std::string& detector);
// Every detector with a fix or a verdict that the rule judges noisy, in byte order.
std::set<std::string> low_precision_detectors(const metrics::Totals& totals);

}  // namespace ravlet
