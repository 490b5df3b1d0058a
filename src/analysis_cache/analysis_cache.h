#pragma once
// The analysis cache: the parsed state of up to four repositories, kept between the scans of
// one agent server so that a repeated scan re-parses only what changed.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis_cache/incremental_parse.h"

namespace ravlet {

struct Config;

inline constexpr std::size_t kMaxCachedRepositories = 4;

class AnalysisCache;

// Never fails: an unusable cache means a full parse and one line on standard error.
CachedParseResult parse_sources_cached(AnalysisCache& cache, const std::string& root,
                                       const std::vector<SourceFingerprint>& sources,
                                       ParseTimingCounters* timing = nullptr);

class AnalysisCache {
 public:
  AnalysisCache();
  ~AnalysisCache();
  AnalysisCache(const AnalysisCache&) = delete;
  AnalysisCache& operator=(const AnalysisCache&) = delete;

 private:
  struct Repositories;
  std::unique_ptr<Repositories> repositories_;
  friend CachedParseResult parse_sources_cached(AnalysisCache& cache, const std::string& root,
                                                const std::vector<SourceFingerprint>& sources,
                                                ParseTimingCounters* timing);
};

// The value of RAVLET_ANALYSIS_CACHE when it names a switch position, else the configuration's
// choice.
bool analysis_cache_enabled(const Config& config, const std::optional<std::string>& environment_switch);

// The "[timing] parse-cache ..." line, with its line feed.
std::string format_parse_cache_line(const ParseCacheStats& stats, std::size_t sources);

}  // namespace ravlet
