#pragma once
// Narrowing a finished report before it is printed: output globs, section switches and caps.
// Every step keeps the ranked order. The filters only remove findings, through the walk of
// report_walk.h; `finish_narrowing` then recounts the totals once, applies the caps (which leave
// the totals alone) and rebuilds the legend, for every consumer of a report.

#include <string>
#include <string_view>
#include <vector>

#include "findings/records.h"
#include "findings/scan_options.h"
#include "reporter/scan_report.h"
#include "util/error.h"
#include "util/glob.h"

namespace ravlet {

// The compiled `--output-glob` patterns. "*" and "?" cross "/" here, unlike the crawl's excludes.
struct OutputFilter {
  std::string root;                // the scan root as typed
  GlobSet globs;                   // every pattern
  std::vector<std::string> names;  // the patterns without any of * ? [ / backslash, also in `globs`

  // Fails with "invalid glob pattern ({pattern}): {description}" for the first pattern that does
  // not compile, or "glob patterns failed to compile as a set: {description}".
  static Expected<OutputFilter> compile(std::string_view root, const std::vector<std::string>& patterns);

  // The path as given, then the path relative to the root, then a plain name equal to a whole
  // component of the path.
  bool matches(std::string_view path) const;
};

// Keeps the findings (and issues, and changes the report cannot judge) with a file that matches
// one of the patterns and counts the issues left as skipped files; no patterns leaves the report
// untouched. On error the report is unchanged.
Status apply_output_glob(AnalysisReport& report, std::string_view root, const std::vector<std::string>& patterns);

// `finish_narrowing` with the caps (5 per section and 3 smells per kind unless `--max` or `--all`
// say otherwise), then the sections the switches leave out are emptied and recorded as hidden;
// their totals stay.
void apply_section_filters(AnalysisReport& report, const ScanOptions& options);

// The one step that ends a narrowing: totals from the lists the filters left, then the caps of
// `AnalysisReport::truncate_sections` (0 lifts one), then the legend of what is left to show.
void finish_narrowing(AnalysisReport& report, std::uint64_t section_cap = 0, std::uint64_t smell_kind_cap = 0);

// Display order of the smells after the per-kind cap: kind name in byte order, then the more
// severe level, then the larger metric.
bool smell_report_order(const SmellFinding& a, const SmellFinding& b);

// Low-confidence dead code may be a script or framework entry point; the scan drops it before
// counting, so that it is never reported.
void drop_low_confidence_dead_code(AnalysisReport& report);

}  // namespace ravlet
