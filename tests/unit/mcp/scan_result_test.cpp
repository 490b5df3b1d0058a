#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mcp/tools/scan_tool.h"
#include "reporter/narrowing.h"
#include "reporter/report_json.h"
#include "setup/skill.h"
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

// The names the skill's "Reading Results" lists in backticks at the start of each item, under
// the line that introduces the list.
std::map<std::string, std::set<std::string>> skill_result_lists() {
  std::map<std::string, std::set<std::string>> lists;
  const std::string& text = SKILL_TEMPLATE;
  std::size_t at = text.find("## Reading Results\r\n");
  EXPECT_NE(at, std::string::npos);
  std::string heading;
  while (at != std::string::npos && at < text.size()) {
    std::size_t end = text.find("\r\n", at);
    std::string line = text.substr(at, end - at);
    at = end == std::string::npos ? end : end + 2;
    if (line.starts_with("## ") && line != "## Reading Results") break;
    if (line.starts_with("- `")) {
      lists[heading].insert(line.substr(3, line.find('`', 3) - 3));
    } else if (!line.empty() && !line.starts_with(" ")) {
      heading = line;
    }
  }
  return lists;
}

// An agent reads the answer by the skill: every field and tier it explains must be one the answer
// can hold, and each one the answer can hold must be explained.
TEST(ScanResultText, TheSkillExplainsWhatTheAnswerHolds) {
  AnalysisReport report;
  report.meta.unmatched_boundary_rules = {"a -x-> b"};
  for (Confidence confidence : {Confidence::High, Confidence::Medium, Confidence::Low}) {
    DeadCodeFinding finding;
    finding.confidence = confidence;
    report.dead_code.push_back(finding);
  }
  // As every scan does before the answer is written.
  drop_low_confidence_dead_code(report);
  OrderedJson answer = *read_json_in_order(render_tool_scan_result(report));
  std::set<std::string> meta_fields;
  for (const auto& [key, value] : answer["meta"].items()) meta_fields.insert(key);
  std::set<std::string> tiers;
  for (const OrderedJson& finding : answer["dead_code"]) tiers.insert(finding["confidence"].get<std::string>());

  std::map<std::string, std::set<std::string>> lists = skill_result_lists();
  std::set<std::string> skill_meta_fields;
  for (const auto& [heading, names] : lists) {
    if (heading.find("`meta` fields") != std::string::npos) skill_meta_fields = names;
  }
  EXPECT_EQ(skill_meta_fields, meta_fields);
  EXPECT_EQ(lists["Dead-code confidence:"], tiers);
}

}  // namespace
}  // namespace ravlet::mcp
