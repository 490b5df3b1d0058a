#pragma once
// The JSON shape of a report, in two forms that share keys and omission rules: the text of
// `--json` (members in record order, two-space indent) and the generic value that agent-facing
// code reads (members sorted by key).

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "findings/diagnostic.h"
#include "findings/records.h"
#include "reporter/report.h"
#include "util/error.h"

namespace ravlet {

// The pretty text of the whole report, without a final line break. Fails with "serializing
// analysis report to JSON" over the cause.
Expected<std::string> render_report_json(const AnalysisReport& report, ReportJsonOptions options);
// The same text in consecutive pieces, built side by side on the pool; joined they are the text
// above, so a large report can be printed without one more copy of it.
Expected<std::vector<std::string>> render_report_json_pieces(const AnalysisReport& report,
                                                             ReportJsonOptions options);

// Whether every file name the findings hold is valid UTF-8, as the JSON form needs of paths.
bool finding_paths_are_utf8(const AnalysisReport& report);

// Each record alone, in both forms. A path that is not valid UTF-8 fails with
// "path contains invalid UTF-8 characters".
Expected<nlohmann::json> to_json_value(const ScanMeta& meta, ReportJsonOptions options);
Expected<nlohmann::json> to_json_value(const Diagnostic& diagnostic);
Expected<nlohmann::json> to_json_value(const CycleFinding& finding);
Expected<nlohmann::json> to_json_value(const CycleEdge& edge);
Expected<nlohmann::json> to_json_value(const DeadCodeFinding& finding);
Expected<nlohmann::json> to_json_value(const BoundaryViolation& violation);
Expected<nlohmann::json> to_json_value(const CloneGroup& group);
Expected<nlohmann::json> to_json_value(const CloneOccurrence& occurrence);
Expected<nlohmann::json> to_json_value(const SmellFinding& finding);

Expected<nlohmann::ordered_json> write_json(const ScanMeta& meta, ReportJsonOptions options);
Expected<nlohmann::ordered_json> write_json(const Diagnostic& diagnostic);
Expected<nlohmann::ordered_json> write_json(const CycleFinding& finding);
Expected<nlohmann::ordered_json> write_json(const CycleEdge& edge);
Expected<nlohmann::ordered_json> write_json(const DeadCodeFinding& finding);
Expected<nlohmann::ordered_json> write_json(const BoundaryViolation& violation);
Expected<nlohmann::ordered_json> write_json(const CloneGroup& group);
Expected<nlohmann::ordered_json> write_json(const CloneOccurrence& occurrence);
Expected<nlohmann::ordered_json> write_json(const SmellFinding& finding);

}  // namespace ravlet
