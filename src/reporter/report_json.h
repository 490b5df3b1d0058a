#pragma once
// The JSON shape of a report: one key list per record, written in record order by the one JSON
// writer. The text of `--json` and the scan tool's result are written from it; the generic value
// that agent-facing code reads (members sorted by key) is that text read back.

#include <string>
#include <vector>

#include "findings/diagnostic.h"
#include "findings/records.h"
#include "reporter/scan_report.h"
#include "util/error.h"
#include "util/json_write.h"

namespace ravlet {

// The pretty text of the whole report, without a final line break. Fails with "serializing
// analysis report to JSON" over the cause. Texts that are not UTF-8, file names included, are
// written with U+FFFD in place of their bad bytes, as the file identity spells a name.
Expected<std::string> render_report_json(const AnalysisReport& report, ReportJsonOptions options);
// The same text in consecutive pieces, built side by side on the pool; joined they are the text
// above, so a large report can be printed without one more copy of it.
Expected<std::vector<std::string>> render_report_json_pieces(const AnalysisReport& report,
                                                             ReportJsonOptions options);

// One diagnostic for each file name of the findings and issues that is not UTF-8, in path order:
// every output spells such a name with U+FFFD, which names no file, and the reader is told so.
std::vector<Diagnostic> file_name_diagnostics(const AnalysisReport& report);

// Writes report records, each with its keys in record order and its optional keys left out as
// the report leaves them out.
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

 private:
  JsonWriter& writer_;
  ReportJsonOptions options_;
};

}  // namespace ravlet
