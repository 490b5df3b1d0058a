#pragma once
// Which rules fire in a project, how often, what each is set to now and where in the
// configuration it is set: one full scan aggregated by rule, for tuning thresholds.

#include <cstdint>
#include <optional>
#include <string>

#include "util/error.h"

namespace ravlet {

class ScanContext;
struct ScanObserver;

// Asks for the context's configuration strictly (failing with "loading configuration for
// summary"), scans the root once without narrowing and aggregates the findings. The text is
// pretty JSON. The notices that change what the counts leave out (tolvin's `hiding_notices`)
// are written on standard error, as a scan writes them.
Expected<std::string> build_configuration_summary(const ScanContext& context, std::optional<std::uint64_t> threshold,
                                                  const ScanObserver& observer);

}  // namespace ravlet
