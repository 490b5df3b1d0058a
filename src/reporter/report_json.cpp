/*
 * Turns an analysis report into pretty JSON text. ReportRecordWriter writes the meta object and
 * each record kind as one JSON object through a JsonWriter, with keys in a fixed order and
 * optional keys left out. ReportPieces drives it: it writes the opening, the meta object and the
 * five lists in the order cycles, dead code, boundaries, duplication, smells, and splits long
 * lists into runs that are rendered in parallel on the TBB pool. render_report_json_pieces returns
 * those pieces, render_report_json joins them, and to_json_value parses the joined text back.
 * file_name_diagnostics separately collects file names that are not valid UTF-8.
 */
#include "reporter/report_json.h"

#include <algorithm>
#include <exception>
#include <string_view>
#include <type_traits>

#include <tbb/parallel_for.h>

#include <nlohmann/json.hpp>

#include "findings/action_level.h"
#include "findings/finding_identity.h"
#include "findings/smell_kind.h"
#include "findings/symbol_kind.h"
#include "reporter/report_walk.h"
#include "util/json_read.h"
#include "util/path_order.h"
#include "util/utf8_text.h"

namespace ravlet {

ReportRecordWriter::ReportRecordWriter(JsonWriter& writer, ReportJsonOptions options)
    : writer_(writer), options_(options) {}

void ReportRecordWriter::meta(const ScanMeta& meta) {
  JsonWriter& w = writer_;
  w.begin_object();
  w.key("mode").text(scan_mode_name(meta.mode));
  w.key("boundaries_configured").boolean(meta.boundaries_configured);
  w.key("internal_edges").unsigned_number(meta.internal_edges);
  w.key("external_edges").unsigned_number(meta.external_edges);
  // files_skipped is written only when it is nonzero and scan diagnostics are on, so a report with
  // default options never carries it.
  if (meta.files_skipped != 0 && options_.scan_diagnostics) w.key("files_skipped").unsigned_number(meta.files_skipped);
  w.key("analyzed_files").unsigned_number(meta.analyzed_files);
  w.key("source_lines").unsigned_number(meta.source_lines);
  w.key("cycles_total").unsigned_number(meta.cycles_total);
  w.key("dead_code_total").unsigned_number(meta.dead_code_total);
  w.key("duplication_total").unsigned_number(meta.duplication_total);
  w.key("boundaries_total").unsigned_number(meta.boundaries_total);
  w.key("smells_total").unsigned_number(meta.smells_total);
  // Empty smell totals leave the key out entirely; entries come in the map's key order, which is
  // the byte order of the kind names.
  if (!meta.smell_totals.empty()) {
    w.key("smell_totals");
    w.begin_object();
    for (const auto& [kind, count] : meta.smell_totals) {
      w.key(kind).unsigned_number(count);
    }
    w.end_object();
  }
  if (!meta.unmatched_boundary_rules.empty()) {
    w.key("unmatched_boundary_rules");
    w.begin_array();
    for (const std::string& rule : meta.unmatched_boundary_rules) w.text(rule);
    w.end_array();
  }
  // Issues share the scan_diagnostics gate with files_skipped; each one is written by the
  // Diagnostic overload of record.
  if (!meta.issues.empty() && options_.scan_diagnostics) {
    w.key("issues");
    list(meta.issues);
  }
  w.end_object();
}

void ReportRecordWriter::record(const Diagnostic& diagnostic) {
  writer_.begin_object();
  writer_.key("stage").text(stage_name(diagnostic.stage));
  // A diagnostic without a file has no "file" key rather than an empty one.
  if (diagnostic.file) writer_.key("file").text(*diagnostic.file);
  writer_.key("message").text(diagnostic.message);
  writer_.end_object();
}

void ReportRecordWriter::record(const CycleFinding& finding) {
  writer_.begin_object();
  writer_.key("action").text(action_level_name(finding.action));
  writer_.key("modules");
  writer_.begin_array();
  for (const std::string& module : finding.modules) writer_.text(module);
  writer_.end_array();
  if (finding.hint) writer_.key("hint").text(*finding.hint);
  writer_.key("edges");
  // Edges are always written as an array of CycleEdge objects, even when the list is empty, and
  // they follow the optional hint.
  list(finding.edges);
  writer_.end_object();
}

void ReportRecordWriter::record(const CycleEdge& edge) {
  writer_.begin_object();
  writer_.key("from_module").text(edge.from_module);
  writer_.key("to_module").text(edge.to_module);
  writer_.key("file").text(edge.file);
  writer_.key("line").unsigned_number(edge.line);
  writer_.end_object();
}

void ReportRecordWriter::record(const DeadCodeFinding& finding) {
  writer_.begin_object();
  writer_.key("action").text(action_level_name(finding.action));
  writer_.key("module").text(finding.module);
  writer_.key("symbol").text(finding.symbol);
  writer_.key("kind").text(symbol_kind_name(finding.kind));
  writer_.key("confidence").text(confidence_name(finding.confidence));
  writer_.key("file").text(finding.file);
  // A line of 0 stands for no known line and leaves the key out; an empty reason is left out the
  // same way.
  if (finding.line != 0) writer_.key("line").unsigned_number(finding.line);
  if (!finding.reason.empty()) writer_.key("reason").text(finding.reason);
  writer_.end_object();
}

void ReportRecordWriter::record(const BoundaryViolation& violation) {
  writer_.begin_object();
  writer_.key("action").text(action_level_name(violation.action));
  writer_.key("from_module").text(violation.from_module);
  writer_.key("to_module").text(violation.to_module);
  writer_.key("file").text(violation.file);
  writer_.key("line").unsigned_number(violation.line);
  writer_.key("rule").text(violation.rule);
  writer_.end_object();
}

void ReportRecordWriter::record(const CloneGroup& group) {
  writer_.begin_object();
  writer_.key("action").text(action_level_name(group.action));
  writer_.key("token_length").unsigned_number(group.token_length);
  // The "copy" key appears only when clone_copy_text yields a text for the group; it comes before
  // the occurrences, and the hint comes after them.
  if (const std::optional<std::string> copy = clone_copy_text(group)) writer_.key("copy").text(*copy);
  writer_.key("occurrences");
  list(group.occurrences);
  if (group.hint) writer_.key("hint").text(*group.hint);
  writer_.end_object();
}

void ReportRecordWriter::record(const CloneOccurrence& occurrence) {
  writer_.begin_object();
  writer_.key("file").text(occurrence.file);
  writer_.key("start_row").unsigned_number(occurrence.start_row);
  writer_.key("end_row").unsigned_number(occurrence.end_row);
  writer_.end_object();
}

void ReportRecordWriter::record(const SmellFinding& finding) {
  writer_.begin_object();
  writer_.key("action").text(action_level_name(finding.action));
  writer_.key("kind").text(smell_kind_name(finding.kind));
  writer_.key("message").text(finding.message);
  writer_.key("file").text(finding.file);
  if (finding.line != 0) writer_.key("line").unsigned_number(finding.line);
  writer_.key("symbol").text(finding.symbol);
  // Unlike line and reason, metric and threshold are written even when they are zero.
  writer_.key("metric").unsigned_number(finding.metric);
  writer_.key("threshold").unsigned_number(finding.threshold);
  if (!finding.reason.empty()) writer_.key("reason").text(finding.reason);
  writer_.end_object();
}

namespace {

// Context placed over the message of any exception thrown while rendering.
constexpr std::string_view kSerializingContext = "serializing analysis report to JSON";

// The pretty text of a report in consecutive pieces. The long lists are written in runs of items
// on the pool, each run into its own piece, so the text is the same whatever the number of
// threads; joined, the pieces are the whole document.
class ReportPieces {
 public:
  explicit ReportPieces(ReportJsonOptions options) : options_(options) {}

  // Plain text goes into the piece being built; only append_list and take close a piece.
  void append(std::string_view text) { current_.append(text); }

  void append_meta(const ScanMeta& meta) {
    // The meta object is written straight into the current piece, continuing the text after the
    // "meta" key; bad UTF-8 bytes are replaced rather than failing the write.
    JsonWriter writer(current_, JsonLayout::pretty, BadUtf8::replace, 1);
    ReportRecordWriter(writer, options_).meta(meta);
  }

  template <typename Record>
  void append_list(std::string_view key, const std::vector<Record>& records) {
    // Each list starts with its own comma, which relies on the meta object being written first;
    // the key is appended raw, without JSON escaping.
    current_.append(",\n  \"");
    current_.append(key);
    current_.append("\": ");
    // An empty list stays inline in the current piece as [] and starts no parallel work.
    if (records.empty()) {
      current_.append("[]");
      return;
    }
    current_.append("[\n");
    // The opening bracket is flushed here so that the run texts, built separately, fit in as whole
    // pieces between it and the closing bracket.
    flush();
    // Runs of about equal weight: one clone group may hold thousands of copies.
    std::vector<std::size_t> starts;
    // Starting at the limit makes index 0 open the first run. A run closes once its weight reaches
    // 64: 100 plain findings give starts 0, 64, 100 and two runs, while a clone group with 800
    // copies weighs 1 + 800/8 = 101 and fills a run by itself.
    std::size_t weight = kRunWeight;
    for (std::size_t index = 0; index < records.size(); ++index) {
      if (weight >= kRunWeight) {
        starts.push_back(index);
        weight = 0;
      }
      weight += weight_of(records[index]);
    }
    // The end sentinel lets run r cover the indices from starts[r] up to, but not including,
    // starts[r + 1].
    starts.push_back(records.size());
    const std::size_t runs = starts.size() - 1;
    std::vector<std::string> texts(runs);
    // Each run writes only to its own string, so the runs share no mutable state; the texts vector
    // keeps them in run order, whatever order the threads finish in.
    tbb::parallel_for(std::size_t{0}, runs, [&](std::size_t run) {
      std::string& text = texts[run];
      if constexpr (std::is_same_v<Record, CloneGroup>) {
        // Sized up front: growing a string of megabytes touches each new page twice over.
        std::size_t size = 0;
        for (std::size_t index = starts[run]; index < starts[run + 1]; ++index) {
          // Each group is estimated at 256 bytes, plus 96 bytes and the path length for each copy;
          // a longer hint or copy text simply grows the string.
          size += kCloneGroupBytes;
          for (const CloneOccurrence& occurrence : records[index].occurrences) {
            size += kOccurrenceBytes + occurrence.file.size();
          }
        }
        text.reserve(size);
      }
      JsonWriter writer(text, JsonLayout::pretty, BadUtf8::replace, 2);
      // Each run gets its own writer, so no writer is shared across threads.
      ReportRecordWriter items(writer, options_);
      for (std::size_t index = starts[run]; index < starts[run + 1]; ++index) {
        // The separator depends on the item's place in the whole list, not its place in the run:
        // every run but the first starts with ",\n", so the joined pieces form one comma-separated
        // array.
        if (index != 0) text.append(",\n");
        text.append(kItemIndent);
        items.record(records[index]);
      }
    });
    // Run pieces go after the flushed opening piece; the closing bracket then starts the next
    // current piece.
    for (std::string& text : texts) pieces_.push_back(std::move(text));
    current_.append("\n  ]");
  }

  // Callable only on an rvalue: it flushes the trailing text and hands over every piece, which
  // leaves the object spent.
  std::vector<std::string> take() && {
    flush();
    return std::move(pieces_);
  }

 private:
  static constexpr std::string_view kItemIndent = "    ";
  static constexpr std::size_t kRunWeight = 64;
  // Clone group text besides its copies and a hint, and one copy's besides its path.
  static constexpr std::size_t kCloneGroupBytes = 256;
  static constexpr std::size_t kOccurrenceBytes = 96;

  template <typename Record>
  static std::size_t weight_of(const Record&) {
    return 1;
  }
  // A clone group's weight grows by one for every eight copies, so groups with many copies close
  // runs sooner.
  static std::size_t weight_of(const CloneGroup& group) { return 1 + group.occurrences.size() / 8; }

  void flush() {
    // A moved-from string has unspecified contents, so clear() is needed for the next piece to
    // start empty.
    if (!current_.empty()) pieces_.push_back(std::move(current_));
    current_.clear();
  }

  ReportJsonOptions options_;
  std::vector<std::string> pieces_;
  std::string current_;
};

// Gathers the file names of records that are not UTF-8.
struct NamesNotUtf8 {
  // The views point into the report's strings and stay valid only while the report lives on
  // unchanged.
  std::vector<std::string_view>& names;

  void note(const std::string& file) const {
    if (!is_valid_utf8(file)) names.push_back(file);
  }
  // Cycles and clone groups carry their files on edges and occurrences; every other finding type
  // has a single file field, which the generic overload reads.
  void operator()(const CycleFinding& cycle) const {
    for (const CycleEdge& edge : cycle.edges) note(edge.file);
  }
  void operator()(const CloneGroup& group) const {
    for (const CloneOccurrence& occurrence : group.occurrences) note(occurrence.file);
  }
  void operator()(const auto& finding) const { note(finding.file); }
};

}  // namespace

std::vector<Diagnostic> file_name_diagnostics(const AnalysisReport& report) {
  std::vector<std::string_view> names;
  const NamesNotUtf8 file_names{names};
  // File names from scan issues are checked as well as those from findings.
  for (const Diagnostic& issue : report.meta.issues) {
    if (issue.file) file_names.note(*issue.file);
  }
  for_each_section(report, [&](Pillar, const auto& list) {
    for (const auto& finding : list) file_names(finding);
  });
  // Sorting by PathOrder puts equal names next to each other, so unique removes the repeats: a bad
  // name that appears in several findings yields one diagnostic.
  std::sort(names.begin(), names.end(), PathOrder{});
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::vector<Diagnostic> diagnostics;
  diagnostics.reserve(names.size());
  for (std::string_view name : names) {
    // Each view is copied into an owned string for its diagnostic.
    diagnostics.push_back(file_name_not_utf8(std::string(name)));
  }
  return diagnostics;
}

// The default options leave scan_diagnostics off, so this value has no files_skipped or issues.
Expected<nlohmann::json> AnalysisReport::to_json_value() const { return to_json_value(ReportJsonOptions{}); }

// The report is rendered to text and parsed back, so the value holds exactly the printed content;
// nlohmann's default object type orders members by key, not in the written order.
Expected<nlohmann::json> AnalysisReport::to_json_value(ReportJsonOptions options) const {
  Expected<std::string> text = render_report_json(*this, options);
  if (!text) return std::move(text).error();
  return read_json(*text);
}

Expected<std::vector<std::string>> render_report_json_pieces(const AnalysisReport& report,
                                                             ReportJsonOptions options) {
  // Any std::exception raised while rendering becomes an Error with the serializing context,
  // including one that tbb::parallel_for rethrows from a run.
  try {
    ReportPieces pieces(options);
    // The pieces form a whole document only in this call order: the opening brace and meta key,
    // the meta object, each list with its leading comma, then the closing brace.
    pieces.append("{\n  \"meta\": ");
    pieces.append_meta(report.meta);
    pieces.append_list("cycles", report.cycles);
    pieces.append_list("dead_code", report.dead_code);
    pieces.append_list("boundaries", report.boundaries);
    pieces.append_list("duplication", report.duplication);
    pieces.append_list("smells", report.smells);
    // No line break follows the closing brace.
    pieces.append("\n}");
    return std::move(pieces).take();
  } catch (const std::exception& failure) {
    return Error(failure.what()).context(std::string(kSerializingContext));
  }
}

Expected<std::string> render_report_json(const AnalysisReport& report, ReportJsonOptions options) {
  Expected<std::vector<std::string>> pieces = render_report_json_pieces(report, options);
  if (!pieces) return std::move(pieces).error();
  // The total length is summed first so the joined text is allocated once.
  std::size_t size = 0;
  for (const std::string& piece : *pieces) size += piece.size();
  std::string text;
  // Room for the line break a printer adds, so it can print without copying.
  text.reserve(size + 1);
  for (const std::string& piece : *pieces) text.append(piece);
  return text;
}

}  // namespace ravlet
