#pragma once
// The staged scan of one repository root: its sources (crawl, fingerprint, parse), the analyses
// (the module graph and the five pillars), then the report (action levels, ranking, meta, legend,
// issues, triaged and noisy findings). Returns the report unnarrowed, in full mode.

#include <cstdint>
#include <optional>

#include "pipeline/scan_observer.h"
#include "reporter/scan_report.h"
#include "util/error.h"

namespace ravlet {

// The store of parsed facts that agent-facing scans may reuse between scans.
class AnalysisCache;
class SharedByCall;
class ScanContext;

// The scan of the context's root, on the context's configuration (the scan's own copy of it
// takes `threshold` in place of the duplication threshold). The errors are a failed crawl, with
// the context "crawling {root}", and "out of memory" from a stage over all files. The issues are
// the configuration diagnostics, then the crawl's, then the parse failures.
Expected<AnalysisReport> run_pipeline(const ScanContext& context, std::optional<std::uint64_t> threshold,
                                      AnalysisCache* cache, const ScanObserver& observer);

// The agent-facing scan: with the analysis cache the context hands down, if any.
Expected<AnalysisReport> scan_path(const ScanContext& context, std::optional<std::uint64_t> threshold,
                                   const ScanObserver& observer);
// The same for one of several roots of a call, whose scans share what they learn (shared_by_call.h).
Expected<AnalysisReport> scan_path(const ScanContext& context, std::optional<std::uint64_t> threshold,
                                   const ScanObserver& observer, SharedByCall& call);

}  // namespace ravlet
