#pragma once
// The process-wide analysis cache: the parsed state of up to four repositories, kept for the
// life of the process so that a repeated scan re-parses only what changed.

#include <optional>
#include <string>
#include <vector>

#include "analysis_cache/incremental_parse.h"

namespace ravlet {

struct Config;

inline constexpr std::size_t kMaxCachedRepositories = 4;

class AnalysisCache;

// The one cache of the process, created on first use.
AnalysisCache& process_analysis_cache();

// The value of RAVLET_ANALYSIS_CACHE when it names a switch position, else the configuration's
// choice.
bool analysis_cache_enabled(const Config& config, const std::optional<std::string>& environment_switch);

// Never fails: an unusable cache means a full parse and one line on standard error.
CachedParseResult parse_sources_cached(AnalysisCache& cache, const std::string& root,
                                       const std::vector<SourceFingerprint>& sources,
                                       ParseTimingCounters* timing = nullptr);

// The "[timing] parse-cache ..." line, with its line feed.
std::string format_parse_cache_line(const ParseCacheStats& stats, std::size_t sources);

}  // namespace ravlet
