#pragma once
// Finding identities as the metrics files count and keep them. The identity itself is computed
// from the typed findings in findings/finding_identity.

#include <cstdint>
#include <map>
#include <string>

#include "findings/finding_identity.h"

namespace ravlet::metrics {

// Detector key to its number of findings, in byte order of the keys.
std::map<std::string, std::uint64_t> count_by_detector(const IdentitiesByPillar& identities);

// The fingerprint as stored: lowercase hexadecimal, no prefix, no leading zeros.
std::string fingerprint_text(std::uint64_t fingerprint);

}  // namespace ravlet::metrics
