/*
 * Tests the gate tool's texts and argument reading. top_findings_text summarizes a report's
 * findings in a fixed pillar order, up to a count. gate_block_decision writes the JSON block
 * decision from a GateBlockParts, and kGateArguments reads the gate call's arguments.
 */
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mcp/gate/gate_tool.h"
#include "mcp/server/server_state.h"
#include "reporter/scan_report.h"

namespace ravlet::mcp {
namespace {

// One finding in each pillar; the clone occurrences are out of path order, to show they are listed
// as given.
AnalysisReport sample_report() {
  AnalysisReport report;
  SmellFinding smell = SmellFinding::make(SmellKind::long_function, "m", "s.py", 7, "run", ActionLevel::warning, 1, 1);
  report.smells = {smell};
  CloneGroup clone;
  clone.token_length = 40;
  clone.occurrences = {{"b.py", 3, 9}, {"a.py", 1, 7}};
  report.duplication = {clone};
  report.boundaries = {{ActionLevel::must_fix, "app.views", "app.db", "v.py", 12, "app.views -x-> app.db"}};
  CycleFinding cycle;
  cycle.modules = {"a", "b", "c"};
  report.cycles = {cycle};
  DeadCodeFinding dead;
  dead.module = "util";
  dead.symbol = "old_fn";
  dead.kind = SymbolKind::class_;
  dead.file = "u.py";
  dead.line = 40;
  report.dead_code = {dead};
  return report;
}

TEST(GateTool, TopFindingsDescribeDeadCodeFirst) {
  const AnalysisReport report = sample_report();
  // Dead code comes first, then cycle, boundary, duplication and smell, whatever order the report
  // fields were filled in. A count of 2 keeps the first two, and an empty report gives an empty
  // string.
  EXPECT_EQ(top_findings_text(report, 5),
            "dead_code/class util::old_fn u.py:40; cycle a -> b -> c; boundary app.views -> app.db v.py:12; "
            "duplication 40 token(s) at b.py:3, a.py:1; smell/long_function run s.py:7");
  EXPECT_EQ(top_findings_text(report, 2), "dead_code/class util::old_fn u.py:40; cycle a -> b -> c");
  EXPECT_EQ(top_findings_text(AnalysisReport{}, 5), "");
}

TEST(GateTool, BlockDecisionText) {
  const std::string fixed =
      "ravlet gate: 1 diff finding(s) need attention. Fix findings your change introduced or worsened; briefly note "
      "intentional debt and continue. The gate will not keep blocking the same unchanged work.";
  GateBlockParts parts;
  parts.left = 1;
  parts.limit = 2;
  parts.top_findings = "cycle a -> b";
  const std::string head = "{\"decision\":\"block\",\"reason\":\"" + fixed;
  // With nothing deferred and no regressions, only the fixed text and the top findings appear;
  // limit is used only in the deferred sentence.
  EXPECT_EQ(gate_block_decision(parts), head + " Top findings: cycle a -> b\"}");
  parts.deferred = 2;
  // Quotes in a regression label are escaped in the JSON while non-ASCII text stays raw, and
  // labels are joined with '; '.
  parts.regressions = {"a \u2194 b", "m::\"q\" (function)"};
  EXPECT_EQ(gate_block_decision(parts),
            head +
                " Auto-deferred 2 finding(s) already reported at least 2 time(s) on the same line(s). "
                "\u26a0 REGRESSION: "
                "2 finding(s) you are reintroducing were previously fixed \u2014 prioritize these: a \u2194 b; "
                "m::\\\"q\\\" (function). Top findings: cycle a -> b\"}");
}

TEST(GateTool, MissingPathIsAnArgumentError) {
  // An empty object, a non-string path, null and an array all end in the same error, so no
  // positional form reaches the path.
  for (const Json& arguments : {Json::object(), Json{{"path", 5}}, Json(nullptr), Json::array({"R"})}) {
    auto read = read_tool_arguments(kGateArguments, arguments);
    ASSERT_TRUE(std::holds_alternative<RpcError>(read)) << arguments.dump();
    EXPECT_EQ(std::get<RpcError>(read), (RpcError{kInvalidParams, "missing 'path' argument"}));
  }
}

TEST(GateTool, HookValuesLeftUnsubstitutedAreAbsent) {
  struct Case {
    Json session_id;  // null: not passed
    std::optional<std::string> want;
  };
  // These read as absent: a value that is exactly the hook's placeholder, an empty string, a
  // non-string, or no value at all. '$' and 'x${y}', which merely contain placeholder characters,
  // are kept as given.
  const Case cases[] = {{"${session_id}", std::nullopt}, {"", std::nullopt}, {"x", "x"}, {5, std::nullopt},
                        {"$", "$"}, {"x${y}", "x${y}"}, {nullptr, std::nullopt}};
  for (const Case& c : cases) {
    Json arguments = {{"path", "R"}, {"transcript_path", "${transcript_path}"}};
    if (!c.session_id.is_null()) arguments["session_id"] = c.session_id;
    const GateArgs args = std::get<GateArgs>(read_tool_arguments(kGateArguments, arguments));
    EXPECT_EQ(args.session_id, c.want) << c.session_id.dump();
    EXPECT_EQ(args.transcript_path, std::nullopt);
  }
}

}  // namespace
}  // namespace ravlet::mcp
