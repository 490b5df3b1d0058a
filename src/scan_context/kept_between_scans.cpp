/*
 * Builds the four stores the server keeps between scans, each owned through its own pointer; Git's
 * kept configurations and untracked listings are both told the user's Git environment.
 */
#include "scan_context/kept_between_scans.h"

#include "analysis_cache/analysis_cache.h"
#include "diff/kept_configurations.h"
#include "diff/untracked_listings.h"
#include "platform/memory.h"

namespace ravlet {

KeptBetweenScans::KeptBetweenScans(const UserGitEnvironment& environment)
    : analysis_cache_(std::make_unique<AnalysisCache>()),
      configurations_(std::make_unique<KeptConfigurations>(environment)),
      untracked_listings_(std::make_unique<UntrackedListings>(environment)),
      word_arrays_(std::make_unique<platform::WordArrayPool>()) {}

// Defaulted here, where every owned type is complete, since the header only declares some of them.
KeptBetweenScans::~KeptBetweenScans() = default;

}  // namespace ravlet
