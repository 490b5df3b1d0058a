/*
 * Tests the gate's memory of earlier blocks. SessionRecords reads the event log under a root for
 * one session. count_unblocked_findings drops from a report every finding whose fingerprint a
 * block event of that same session recorded, and returns how many remain. regressed_finding_labels
 * picks the shown findings whose fingerprint appears in a branch history.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dead_code_reports.h"
#include "mcp/gate/gate_session.h"
#include "metrics/identity.h"
#include "reporter/report_walk.h"
#include "support/temp_dir.h"

namespace ravlet::mcp {
namespace {

using testing::TempDir;
using gate_reports::dead;
using gate_reports::report_named;
using gate_reports::symbols;

// Fingerprint text of the dead-code finding named name, the same value the report's findings are
// matched by.
std::string print_of(const std::string& name) {
  return metrics::fingerprint_text(finding_identity(dead(name), "", {}).fingerprint);
}

std::string event_line(const metrics::Event& event) {
  std::string line;
  EXPECT_TRUE(event.serialize(line));
  return line + "\n";
}

// A block event recording prints under scope, where nullopt means no session; ts, session and
// branch are fixed values the tests never vary.
metrics::Event block(std::optional<std::string> scope, std::vector<std::string> prints) {
  metrics::Event event;
  event.ts = 5;
  event.session = "1-5";
  event.branch = "other";
  event.data = metrics::GateBlockEvent{std::move(scope), std::move(prints)};
  return event;
}

TEST(GateSessionMemory, OnlyThisSessionsBlocksAreRemoved) {
  TempDir root;
  metrics::Event scan;
  scan.data = metrics::ScanEvent{};
  // The log mixes a line that is not JSON and a scan event among the blocks, and both are skipped.
  // Session s blocked a and d, t blocked b, a scopeless block holds c, and nothing blocked e.
  root.write(".ravlet/local-metrics/events.jsonl",
             event_line(block("session:s", {print_of("a")})) + "not json\n" + event_line(scan) +
                 event_line(block("session:t", {print_of("b")})) + event_line(block(std::nullopt, {print_of("c")})) +
                 event_line(block("session:s", {print_of("d"), print_of("a")})));
  struct Case {
    std::optional<std::string> session;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"session:s", {"b", "c", "e"}},
      {"session:t", {"a", "c", "d", "e"}},
      {std::nullopt, {"a", "b", "d", "e"}},
      {"session:new", {"a", "b", "c", "d", "e"}},
  };
  // Each case starts from a fresh report, since count_unblocked_findings also removes the blocked
  // findings from the report it is given.
  for (const Case& c : cases) {
    AnalysisReport report = report_named({"a", "b", "c", "d", "e"});
    SessionRecords records(root.path(), c.session);
    EXPECT_EQ(count_unblocked_findings(records, report), c.left.size());
    EXPECT_EQ(symbols(report), c.left) << c.session.value_or("(none)");
  }
}

TEST(GateSessionMemory, WithoutAnEventLogNothingIsRemoved) {
  TempDir root;
  AnalysisReport report = report_named({"a", "a"});
  SessionRecords records(root.path(), "session:s");
  EXPECT_EQ(count_unblocked_findings(records, report), 2u);
}

TEST(GateSessionMemory, AFileNameThatIsNotUtf8ElsewhereDoesNotStopIt) {
  TempDir root;
  root.write(".ravlet/local-metrics/events.jsonl", event_line(block("session:s", {print_of("a")})));
  AnalysisReport report = report_named({"a", "b"});
  // A byte that is not UTF-8 in b's file name must not stop a from being matched and removed.
  report.dead_code[1].file = "caf\xe9.py";
  SessionRecords records(root.path(), "session:s");
  EXPECT_EQ(count_unblocked_findings(records, report), 1u);
  EXPECT_EQ(symbols(report), std::vector<std::string>{"b"});
}

TEST(GateSessionMemory, RegressionsAreTheFindingsInTheBranchHistory) {
  AnalysisReport report = report_named({"a", "b", "a"});
  const IdentitiesByPillar& shown = finding_identities(report);
  metrics::HistoryMap history;
  history[print_of("a")] = metrics::ResolvedRecord{};
  // A history entry that matches no shown finding adds nothing, while each shown occurrence of a
  // is labeled, in report order.
  history["123"] = metrics::ResolvedRecord{};
  EXPECT_EQ(regressed_finding_labels(history, shown),
            (std::vector<std::string>{"m::a (function)", "m::a (function)"}));
  EXPECT_TRUE(regressed_finding_labels({}, shown).empty());
}

}  // namespace
}  // namespace ravlet::mcp
