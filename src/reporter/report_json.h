#pragma once
// The JSON shape of a report: one key list per record, written in record order by the one JSON
// writer. The text of `--json` and the scan tool's result are written from it; the generic value
// that agent-facing code reads (members sorted by key) is that text read back.

#include <string>
#include <vector>

#include "findings/diagnostic.h"
#include "findings/records.h"
#include "reporter/report.h"
#include "util/error.h"
#include "util/json_write.h"

namespace ravlet {

// The pretty text of the whole report, without a final line break. Fails with "serializing
// analysis report to JSON" over the cause. Texts other than paths that are not UTF-8 are written
// with U+FFFD in place of their bad bytes.
Expected<std::string> render_report_json(const AnalysisReport& report, ReportJsonOptions options);
// The same text in consecutive pieces, built side by side on the pool; joined they are the text
// above, so a large report can be printed without one more copy of it.
Expected<std::vector<std::string>> render_report_json_pieces(const AnalysisReport& report,
                                                             ReportJsonOptions options);

// Whether every file name the findings hold is valid UTF-8, as the JSON form needs of paths.
bool finding_paths_are_utf8(const AnalysisReport& report);

inline constexpr std::string_view kInvalidPathMessage = "path contains invalid UTF-8 characters";

// Writes report records, each with its keys in record order and its optional keys left out as
// the report leaves them out. A path that is not valid UTF-8 is still written, but marks the
// records as failed ("path contains invalid UTF-8 characters").
class ReportRecordWriter {
 public:
  explicit ReportRecordWriter(JsonWriter& writer, ReportJsonOptions options = {});

  void meta(const ScanMeta& meta);
  void record(const Diagnostic& diagnostic);
  void record(const CycleFinding& finding);
  void record(const CycleEdge& edge);
  void record(const DeadCodeFinding& finding);
  void record(const BoundaryViolation& violation);
  void record(const CloneGroup& group);
  void record(const CloneOccurrence& occurrence);
  void record(const SmellFinding& finding);
  template <typename Record>
  void list(const std::vector<Record>& records) {
    writer_.begin_array();
    for (const Record& item : records) record(item);
    writer_.end_array();
  }

  bool paths_valid() const { return paths_valid_; }

 private:
  void path(std::string_view key, const std::string& value);

  JsonWriter& writer_;
  ReportJsonOptions options_;
  bool paths_valid_ = true;
};

}  // namespace ravlet
