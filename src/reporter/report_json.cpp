#include "reporter/report_json.h"

#include <algorithm>
#include <exception>
#include <string_view>
#include <type_traits>

#include <tbb/parallel_for.h>

#include <nlohmann/json.hpp>

#include "findings/action_level.h"
#include "findings/smell_kind.h"
#include "findings/symbol_kind.h"
#include "reporter/report_walk.h"
#include "util/json_text.h"
#include "util/utf8_text.h"

namespace ravlet {
namespace {

constexpr std::string_view kInvalidPathMessage = "path contains invalid UTF-8 characters";
constexpr std::string_view kSerializingContext = "serializing analysis report to JSON";

// Builds one record in either JSON form from a single key list, so both forms always agree.
// `Json` is nlohmann::json (members sorted) or nlohmann::ordered_json (members in insertion order).
template <typename Json>
class JsonBuilder {
 public:
  explicit JsonBuilder(ReportJsonOptions options = {}) : options_(options) {}

  bool failed() const { return invalid_path_; }

  Json meta(const ScanMeta& meta) {
    Json object = Json::object();
    object["mode"] = scan_mode_name(meta.mode);
    object["boundaries_configured"] = meta.boundaries_configured;
    object["internal_edges"] = meta.internal_edges;
    object["external_edges"] = meta.external_edges;
    if (meta.files_skipped != 0 && options_.scan_diagnostics) object["files_skipped"] = meta.files_skipped;
    object["analyzed_files"] = meta.analyzed_files;
    object["source_lines"] = meta.source_lines;
    object["cycles_total"] = meta.cycles_total;
    object["dead_code_total"] = meta.dead_code_total;
    object["duplication_total"] = meta.duplication_total;
    object["boundaries_total"] = meta.boundaries_total;
    object["smells_total"] = meta.smells_total;
    if (!meta.smell_totals.empty()) {
      Json totals = Json::object();
      for (const auto& [kind, count] : meta.smell_totals) totals[kind] = count;
      object["smell_totals"] = std::move(totals);
    }
    if (!meta.unmatched_boundary_rules.empty()) object["unmatched_boundary_rules"] = meta.unmatched_boundary_rules;
    if (!meta.issues.empty() && options_.scan_diagnostics) object["issues"] = list(meta.issues);
    return object;
  }

  Json record(const Diagnostic& diagnostic) {
    Json object = Json::object();
    object["stage"] = stage_name(diagnostic.stage);
    if (diagnostic.file) put_path(object, "file", *diagnostic.file);
    object["message"] = diagnostic.message;
    return object;
  }

  Json record(const CycleFinding& finding) {
    Json object = Json::object();
    object["action"] = action_level_name(finding.action);
    object["modules"] = finding.modules;
    if (finding.hint) object["hint"] = *finding.hint;
    object["edges"] = list(finding.edges);
    return object;
  }

  Json record(const CycleEdge& edge) {
    Json object = Json::object();
    object["from_module"] = edge.from_module;
    object["to_module"] = edge.to_module;
    put_path(object, "file", edge.file);
    object["line"] = edge.line;
    return object;
  }

  Json record(const DeadCodeFinding& finding) {
    Json object = Json::object();
    object["action"] = action_level_name(finding.action);
    object["module"] = finding.module;
    object["symbol"] = finding.symbol;
    object["kind"] = symbol_kind_name(finding.kind);
    object["confidence"] = confidence_name(finding.confidence);
    put_path(object, "file", finding.file);
    if (finding.line != 0) object["line"] = finding.line;
    if (!finding.reason.empty()) object["reason"] = finding.reason;
    return object;
  }

  Json record(const BoundaryViolation& violation) {
    Json object = Json::object();
    object["action"] = action_level_name(violation.action);
    object["from_module"] = violation.from_module;
    object["to_module"] = violation.to_module;
    put_path(object, "file", violation.file);
    object["line"] = violation.line;
    object["rule"] = violation.rule;
    return object;
  }

  Json record(const CloneGroup& group) {
    Json object = Json::object();
    object["action"] = action_level_name(group.action);
    object["token_length"] = group.token_length;
    object["occurrences"] = list(group.occurrences);
    if (group.hint) object["hint"] = *group.hint;
    return object;
  }

  Json record(const CloneOccurrence& occurrence) {
    Json object = Json::object();
    put_path(object, "file", occurrence.file);
    object["start_row"] = occurrence.start_row;
    object["end_row"] = occurrence.end_row;
    return object;
  }

  Json record(const SmellFinding& finding) {
    Json object = Json::object();
    object["action"] = action_level_name(finding.action);
    object["kind"] = smell_kind_name(finding.kind);
    object["message"] = finding.message;
    put_path(object, "file", finding.file);
    if (finding.line != 0) object["line"] = finding.line;
    object["symbol"] = finding.symbol;
    object["metric"] = finding.metric;
    object["threshold"] = finding.threshold;
    if (!finding.reason.empty()) object["reason"] = finding.reason;
    return object;
  }

  Json report(const AnalysisReport& report) {
    Json object = Json::object();
    object["meta"] = meta(report.meta);
    object["cycles"] = list(report.cycles);
    object["dead_code"] = list(report.dead_code);
    object["boundaries"] = list(report.boundaries);
    object["duplication"] = list(report.duplication);
    object["smells"] = list(report.smells);
    return object;
  }

  template <typename Record>
  Json list(const std::vector<Record>& records) {
    Json array = Json::array();
    for (const Record& item : records) array.push_back(record(item));
    return array;
  }

 private:
  void put_path(Json& object, const char* key, const std::string& path) {
    if (!is_valid_utf8(path)) invalid_path_ = true;
    object[key] = path;
  }

  ReportJsonOptions options_;
  bool invalid_path_ = false;
};

template <typename Json, typename Build>
Expected<Json> build_json(ReportJsonOptions options, Build build) {
  JsonBuilder<Json> builder(options);
  Json value = build(builder);
  if (builder.failed()) return Error(std::string(kInvalidPathMessage));
  return value;
}

template <typename Json, typename Record>
Expected<Json> build_record(const Record& record) {
  return build_json<Json>({}, [&](JsonBuilder<Json>& builder) { return builder.record(record); });
}


// Only paths may fail on bad bytes (checked while building); any other text is written with
// U+FFFD in their place rather than losing the whole report.
template <typename Json>
std::string dump_text(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

// A clone group at the depth of a report list item, written straight as text: the large
// groups hold thousands of copies, and a document per copy cost more than the rest of the
// report. The same keys, order and omissions as `JsonBuilder::record`. False when a path is not
// valid UTF-8.
bool append_clone_group(std::string& out, const CloneGroup& group) {
  bool valid = true;
  out.append("{\n      \"action\": \"");
  out.append(action_level_name(group.action));
  out.append("\",\n      \"token_length\": ");
  append_json_unsigned(out, group.token_length);
  out.append(",\n      \"occurrences\": ");
  if (group.occurrences.empty()) {
    out.append("[]");
  } else {
    out.append("[\n");
    bool first = true;
    for (const CloneOccurrence& occurrence : group.occurrences) {
      if (!first) out.append(",\n");
      first = false;
      if (!is_valid_utf8(occurrence.file)) valid = false;
      out.append("        {\n          \"file\": ");
      append_json_string(out, occurrence.file);
      out.append(",\n          \"start_row\": ");
      append_json_unsigned(out, occurrence.start_row);
      out.append(",\n          \"end_row\": ");
      append_json_unsigned(out, occurrence.end_row);
      out.append("\n        }");
    }
    out.append("\n      ]");
  }
  if (group.hint) {
    out.append(",\n      \"hint\": ");
    out.append(dump_text(nlohmann::ordered_json(*group.hint)));
  }
  out.append("\n    }");
  return valid;
}

// The pretty text of a report in consecutive pieces. The long lists are built and dumped in
// runs of items on the pool, each run into its own piece, so the text is the same whatever the
// number of threads; joined, the pieces are what one dump of the whole document prints.
class ReportPieces {
 public:
  explicit ReportPieces(ReportJsonOptions options) : options_(options) {}

  bool failed() const { return failed_; }

  void append(std::string_view text) { current_.append(text); }

  void append_meta(const ScanMeta& meta) {
    JsonBuilder<nlohmann::ordered_json> builder(options_);
    nlohmann::ordered_json value = builder.meta(meta);
    if (builder.failed()) failed_ = true;
    append_json_indented(current_, dump_text(value), kMemberIndent);
  }

  template <typename Record>
  void append_list(std::string_view key, const std::vector<Record>& records) {
    current_.append(",\n  \"");
    current_.append(key);
    current_.append("\": ");
    if (records.empty()) {
      current_.append("[]");
      return;
    }
    current_.append("[\n");
    flush();
    // Runs of about equal weight: one clone group may hold thousands of copies.
    std::vector<std::size_t> starts;
    std::size_t weight = kRunWeight;
    for (std::size_t index = 0; index < records.size(); ++index) {
      if (weight >= kRunWeight) {
        starts.push_back(index);
        weight = 0;
      }
      weight += weight_of(records[index]);
    }
    starts.push_back(records.size());
    const std::size_t runs = starts.size() - 1;
    std::vector<std::string> texts(runs);
    std::vector<char> run_failed(runs, 0);
    tbb::parallel_for(std::size_t{0}, runs, [&](std::size_t run) {
      JsonBuilder<nlohmann::ordered_json> builder(options_);
      std::string& text = texts[run];
      if constexpr (std::is_same_v<Record, CloneGroup>) {
        // Sized up front: growing a string of megabytes touches each new page twice over.
        std::size_t size = 0;
        for (std::size_t index = starts[run]; index < starts[run + 1]; ++index) {
          size += kCloneGroupBytes;
          for (const CloneOccurrence& occurrence : records[index].occurrences) {
            size += kOccurrenceBytes + occurrence.file.size();
          }
        }
        text.reserve(size);
      }
      bool valid = true;
      for (std::size_t index = starts[run]; index < starts[run + 1]; ++index) {
        if (index != 0) text.append(",\n");
        text.append(kItemIndent);
        if constexpr (std::is_same_v<Record, CloneGroup>) {
          if (!append_clone_group(text, records[index])) valid = false;
        } else {
          append_json_indented(text, dump_text(builder.record(records[index])), kItemIndent);
        }
      }
      run_failed[run] = builder.failed() || !valid ? 1 : 0;
    });
    for (std::size_t run = 0; run < runs; ++run) {
      if (run_failed[run] != 0) failed_ = true;
      pieces_.push_back(std::move(texts[run]));
    }
    current_.append("\n  ]");
  }

  std::vector<std::string> take() && {
    flush();
    return std::move(pieces_);
  }

 private:
  static constexpr std::string_view kMemberIndent = "  ";
  static constexpr std::string_view kItemIndent = "    ";
  static constexpr std::size_t kRunWeight = 64;
  // Clone group text besides its copies and a hint, and one copy's besides its path.
  static constexpr std::size_t kCloneGroupBytes = 256;
  static constexpr std::size_t kOccurrenceBytes = 96;

  template <typename Record>
  static std::size_t weight_of(const Record&) {
    return 1;
  }
  static std::size_t weight_of(const CloneGroup& group) { return 1 + group.occurrences.size() / 8; }

  void flush() {
    if (!current_.empty()) pieces_.push_back(std::move(current_));
    current_.clear();
  }

  ReportJsonOptions options_;
  std::vector<std::string> pieces_;
  std::string current_;
  bool failed_ = false;
};

struct PathsAreUtf8 {
  bool operator()(const CycleFinding& cycle) const {
    return std::all_of(cycle.edges.begin(), cycle.edges.end(),
                       [](const CycleEdge& edge) { return is_valid_utf8(edge.file); });
  }
  bool operator()(const CloneGroup& group) const {
    return std::all_of(group.occurrences.begin(), group.occurrences.end(),
                       [](const CloneOccurrence& occurrence) { return is_valid_utf8(occurrence.file); });
  }
  bool operator()(const auto& finding) const { return is_valid_utf8(finding.file); }
};

}  // namespace

bool finding_paths_are_utf8(const AnalysisReport& report) {
  bool valid = true;
  for_each_section(report, [&](Pillar, const auto& list) {
    valid = valid && std::all_of(list.begin(), list.end(), PathsAreUtf8{});
  });
  return valid;
}

Expected<nlohmann::json> AnalysisReport::to_json_value() const { return to_json_value(ReportJsonOptions{}); }

Expected<nlohmann::json> AnalysisReport::to_json_value(ReportJsonOptions options) const {
  return build_json<nlohmann::json>(options, [&](auto& builder) { return builder.report(*this); });
}

Expected<nlohmann::ordered_json> AnalysisReport::write_json(ReportJsonOptions options) const {
  return build_json<nlohmann::ordered_json>(options, [&](auto& builder) { return builder.report(*this); });
}

Expected<std::vector<std::string>> render_report_json_pieces(const AnalysisReport& report,
                                                             ReportJsonOptions options) {
  try {
    ReportPieces pieces(options);
    pieces.append("{\n  \"meta\": ");
    pieces.append_meta(report.meta);
    pieces.append_list("cycles", report.cycles);
    pieces.append_list("dead_code", report.dead_code);
    pieces.append_list("boundaries", report.boundaries);
    pieces.append_list("duplication", report.duplication);
    pieces.append_list("smells", report.smells);
    pieces.append("\n}");
    if (pieces.failed()) return Error(std::string(kInvalidPathMessage)).context(std::string(kSerializingContext));
    return std::move(pieces).take();
  } catch (const std::exception& failure) {
    return Error(failure.what()).context(std::string(kSerializingContext));
  }
}

Expected<std::string> render_report_json(const AnalysisReport& report, ReportJsonOptions options) {
  Expected<std::vector<std::string>> pieces = render_report_json_pieces(report, options);
  if (!pieces) return std::move(pieces).error();
  std::size_t size = 0;
  for (const std::string& piece : *pieces) size += piece.size();
  std::string text;
  // Room for the line break a printer adds, so it can print without copying.
  text.reserve(size + 1);
  for (const std::string& piece : *pieces) text.append(piece);
  return text;
}

Expected<nlohmann::json> to_json_value(const ScanMeta& meta, ReportJsonOptions options) {
  return build_json<nlohmann::json>(options, [&](auto& builder) { return builder.meta(meta); });
}
Expected<nlohmann::json> to_json_value(const Diagnostic& diagnostic) { return build_record<nlohmann::json>(diagnostic); }
Expected<nlohmann::json> to_json_value(const CycleFinding& finding) { return build_record<nlohmann::json>(finding); }
Expected<nlohmann::json> to_json_value(const CycleEdge& edge) { return build_record<nlohmann::json>(edge); }
Expected<nlohmann::json> to_json_value(const DeadCodeFinding& finding) { return build_record<nlohmann::json>(finding); }
Expected<nlohmann::json> to_json_value(const BoundaryViolation& violation) {
  return build_record<nlohmann::json>(violation);
}
Expected<nlohmann::json> to_json_value(const CloneGroup& group) { return build_record<nlohmann::json>(group); }
Expected<nlohmann::json> to_json_value(const CloneOccurrence& occurrence) {
  return build_record<nlohmann::json>(occurrence);
}
Expected<nlohmann::json> to_json_value(const SmellFinding& finding) { return build_record<nlohmann::json>(finding); }

Expected<nlohmann::ordered_json> write_json(const ScanMeta& meta, ReportJsonOptions options) {
  return build_json<nlohmann::ordered_json>(options, [&](auto& builder) { return builder.meta(meta); });
}
Expected<nlohmann::ordered_json> write_json(const Diagnostic& diagnostic) {
  return build_record<nlohmann::ordered_json>(diagnostic);
}
Expected<nlohmann::ordered_json> write_json(const CycleFinding& finding) {
  return build_record<nlohmann::ordered_json>(finding);
}
Expected<nlohmann::ordered_json> write_json(const CycleEdge& edge) { return build_record<nlohmann::ordered_json>(edge); }
Expected<nlohmann::ordered_json> write_json(const DeadCodeFinding& finding) {
  return build_record<nlohmann::ordered_json>(finding);
}
Expected<nlohmann::ordered_json> write_json(const BoundaryViolation& violation) {
  return build_record<nlohmann::ordered_json>(violation);
}
Expected<nlohmann::ordered_json> write_json(const CloneGroup& group) {
  return build_record<nlohmann::ordered_json>(group);
}
Expected<nlohmann::ordered_json> write_json(const CloneOccurrence& occurrence) {
  return build_record<nlohmann::ordered_json>(occurrence);
}
Expected<nlohmann::ordered_json> write_json(const SmellFinding& finding) {
  return build_record<nlohmann::ordered_json>(finding);
}

}  // namespace ravlet
