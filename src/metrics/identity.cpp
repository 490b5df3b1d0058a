/*
 * Counts findings per detector across all pillars and writes fingerprints as bare lowercase
 * hexadecimal.
 */
#include "metrics/identity.h"

#include <charconv>

namespace ravlet::metrics {

std::map<std::string, std::uint64_t> count_by_detector(const IdentitiesByPillar& identities) {
  std::map<std::string, std::uint64_t> counts;
  for (const auto& [pillar, list] : identities)
    for (const FindingIdentity& identity : list) ++counts[identity.detector.fmt()];
  return counts;
}

std::string fingerprint_text(std::uint64_t fingerprint) {
  // Sixteen hex digits cover any 64-bit value, so twenty bytes always suffice.
  char buffer[20];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, fingerprint, 16);
  return std::string(buffer, result.ptr);
}

}  // namespace ravlet::metrics
