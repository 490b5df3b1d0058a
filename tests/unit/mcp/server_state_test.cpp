#include <string>

#include <gtest/gtest.h>

#include "dead_code_reports.h"
#include "mcp/server/server_state.h"
#include "mcp/server/protocol.h"
#include "support/temp_dir.h"

namespace ravlet::mcp {
namespace {

// What one server remembers, the metrics of its session and the gate's repeat counts, stays
// with that server when another runs in the same process.
TEST(ServerState, TwoServersInOneProcessKeepTheirStateApart) {
  testing::TempDir root;
  root.write("pkg/__init__.py", "");
  root.write("pkg/a.py", "from pkg import b\n");
  root.write("pkg/b.py", "from pkg import a\n");
  ServerState first;
  ServerState second;

  Json call = Json::parse(R"({"id":1,"method":"tools/call","params":{"name":"pilk_sniff"}})");
  call["params"]["arguments"] = Json{{"path", root.path()}, {"diff", false}};
  ASSERT_TRUE(handle_jsonrpc_request(first, call).has_value());
  EXPECT_EQ(first.scans.metrics.session_totals(root.path()).totals.scans, 1u);
  EXPECT_EQ(second.scans.metrics.session_totals(root.path()).totals.scans, 0u);

  // A limit of one shows a finding once, then holds it back, in the server that showed it only.
  const ScanContext context(root.path(), ScanEnvironment{}, nullptr);
  auto shown_after_limit = [&](ServerState& state) {
    AnalysisReport report = gate_reports::report_of({gate_reports::dead("f")});
    apply_repeat_limit(state.gate, context, "session:s", report, 1);
    count_shown_findings(state.gate, context, "session:s", report);
    return report.dead_code.size();
  };
  EXPECT_EQ(shown_after_limit(first), 1u);
  EXPECT_EQ(shown_after_limit(first), 0u);
  EXPECT_EQ(shown_after_limit(second), 1u);
}

}  // namespace
}  // namespace ravlet::mcp
