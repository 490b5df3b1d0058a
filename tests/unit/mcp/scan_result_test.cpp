#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mcp/tools/scan_tool.h"
#include "reporter/report_json.h"
#include "util/json_read.h"

namespace ravlet::mcp {
namespace {

using OrderedJson = nlohmann::ordered_json;

// The library's own print of the document in one piece: the report's lists under the scan
// tool's short meta.
std::string printed_in_one_piece(const AnalysisReport& report) {
  OrderedJson result = *read_json_in_order(*render_report_json(report, {}));
  OrderedJson meta = OrderedJson::object();
  meta["mode"] = "full";
  meta["boundaries_configured"] = report.meta.boundaries_configured;
  if (!report.meta.unmatched_boundary_rules.empty()) meta["unmatched_boundary_rules"] = report.meta.unmatched_boundary_rules;
  result["meta"] = std::move(meta);
  return result.dump(2, ' ', false, OrderedJson::error_handler_t::strict);
}

AnalysisReport report_with_every_kind_of_text() {
  AnalysisReport report;
  report.meta.unmatched_boundary_rules = {"a -x-> b"};
  report.cycles.push_back(CycleFinding{.modules = {"pkg.a", "pkg.b"}, .hint = "type \"only\"\nimports", .edges = {}});
  report.cycles.push_back(CycleFinding{.modules = {"pkg.c", "pkg.d", "pkg.e"}, .hint = {}, .edges = {}});
  CloneGroup group;
  group.token_length = 60;
  group.occurrences = {{"pkg/ü.py", 1, 9}, {"pkg/\tb.py", 20, 28}};
  report.duplication.push_back(group);
  // Text and names that are not UTF-8 are written as the report's JSON writes them.
  report.dead_code.push_back(DeadCodeFinding{.module = "pkg.caf\xe9", .symbol = "f", .file = "pkg/caf\xe9.py"});
  report.smells.push_back(SmellFinding{.message = "hint \xfe", .file = "pkg/\xff\xfe.py"});
  report.duplication.push_back(CloneGroup{.occurrences = {}, .hint = {}});
  return report;
}

TEST(ScanResultText, MatchesTheDocumentPrintedInOnePiece) {
  AnalysisReport report = report_with_every_kind_of_text();
  for (int variant = 0; variant < 2; ++variant) {
    SCOPED_TRACE(variant);
    EXPECT_EQ(render_tool_scan_result(report), printed_in_one_piece(report));
    // Empty lists, an empty meta list left out, and nothing but empty lists.
    report = AnalysisReport();
  }
  EXPECT_EQ(render_tool_scan_result(AnalysisReport()),
            "{\n  \"meta\": {\n    \"mode\": \"full\",\n    \"boundaries_configured\": false\n  },\n"
            "  \"cycles\": [],\n  \"dead_code\": [],\n  \"boundaries\": [],\n  \"duplication\": [],\n  \"smells\": []\n}");
}

}  // namespace
}  // namespace ravlet::mcp
