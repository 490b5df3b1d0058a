#pragma once
// The staged scan of one repository root: crawl, parse, module graph, the five analyses, then
// action levels, ranking, meta, legend and issues. Returns the report unnarrowed, in full mode.

#include <cstdint>
#include <optional>
#include <string>

#include "config/load.h"
#include "reporter/report.h"
#include "util/error.h"

namespace ravlet {

// The process-wide store of parsed facts that agent-facing scans may reuse between scans.
class AnalysisCache;

// `threshold` replaces the duplication threshold for this scan. The only error is a failed
// crawl, with the context "crawling {root}". The issues are the configuration diagnostics of
// `loaded`, then the crawl's, then the parse failures.
Expected<AnalysisReport> run_pipeline(const std::string& root, std::optional<std::uint64_t> threshold,
                                      AnalysisCache* cache, ConfigLoad loaded);

// For callers that have only a root: loads the configuration itself.
Expected<AnalysisReport> scan_path(const std::string& root, std::optional<std::uint64_t> threshold);

}  // namespace ravlet
