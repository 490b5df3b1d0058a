/*
 * Tests `GateRegistry`'s repeat limit. `apply` removes from a report's dead code the findings
 * already shown `limit` times under a `GateKey` and returns how many it removed, and `count_shown`
 * records what a run actually displayed. Past the limit a finding is deferred for
 * `kGateDeferralSeconds`, kept again for a further round, then removed for good. State is kept per
 * root, branch and session, and a finding absent from a run loses its state. It also checks
 * `finish_narrowing`'s legend and `collect_report_keys`.
 */
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dead_code_reports.h"
#include "mcp/gate/gate_repeat_limit.h"
#include "reporter/narrowing.h"
#include "reporter/scan_report.h"

namespace ravlet::mcp {
namespace {

using gate_reports::dead;
using gate_reports::report_of;
using gate_reports::symbols;

// Default key for the tests that do not vary root, branch or session.
const GateKey kKey{"/repo", "main", "session:s"};

struct Run {
  std::uint64_t now;
  bool kept;
  // The run's answer put what was kept in front of the agent; the Stop hook's second call, which
  // the session memory answers, shows nothing.
  bool answered = true;
};

// One finding on the same line, run after run: whether each run keeps it.
void expect_runs(std::uint64_t limit, const std::vector<Run>& runs) {
  GateRegistry registry;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    AnalysisReport report = report_of({dead("f")});
    // `apply` trims `report` in place, so the size check below sees what was kept.
    const std::uint64_t removed = registry.apply(kKey, report, limit, runs[i].now);
    EXPECT_EQ(report.dead_code.size(), runs[i].kept ? 1u : 0u) << "limit " << limit << ", run " << i + 1;
    EXPECT_EQ(removed, runs[i].kept ? 0u : 1u) << "limit " << limit << ", run " << i + 1;
    // Only an answered run adds a showing; an unanswered one leaves the count as it was.
    if (runs[i].answered) registry.count_shown(kKey, report);
  }
}

// Shows `report`'s findings after the run kept them, as a block does.
std::uint64_t shown_run(GateRegistry& registry, const GateKey& key, AnalysisReport& report, std::uint64_t limit,
                        std::uint64_t now) {
  // Apply first, then count the survivors, so a removed finding is never counted as shown.
  const std::uint64_t removed = registry.apply(key, report, limit, now);
  registry.count_shown(key, report);
  return removed;
}

TEST(GateRepeatLimit, ShownUpToTheLimitThenDeferredForThreeDaysThenForGood) {
  const std::uint64_t t = 1'000'000;
  // The deferral starts at t+2, the first run that removes the finding.
  const std::uint64_t expiry = t + 2 + kGateDeferralSeconds;
  // After the deferral the limit of 2 allows two more runs (expiry, expiry+1), then removal is
  // permanent.
  expect_runs(2, {{t, true}, {t + 1, true}, {t + 2, false}, {expiry - 1, false}, {expiry, true}, {expiry + 1, true},
                  {expiry + 2, false}, {expiry + 10 * kGateDeferralSeconds, false}});
  // Limit 0 defers from the first run. At its end one run keeps the finding, and every later run
  // removes it.
  expect_runs(0, {{t, false}, {t + kGateDeferralSeconds - 1, false}, {t + kGateDeferralSeconds, true},
                  {t + kGateDeferralSeconds + 1, false}, {t + 100 * kGateDeferralSeconds, false}});
  // One showing, then a run that keeps it but answers without it: still one showing.
  expect_runs(2, {{t, true}, {t + 1, true, false}, {t + 2, true}, {t + 3, false}});
}

// `late` plus the deferral would wrap past the largest value. The removal at max-1 shows the end
// was held at the maximum rather than wrapping to a small time.
TEST(GateRepeatLimit, DeferralEndsSaturatedAtTheLargestTime) {
  GateRegistry registry;
  const std::uint64_t late = std::numeric_limits<std::uint64_t>::max() - 5;
  AnalysisReport report = report_of({dead("f")});
  EXPECT_EQ(registry.apply(kKey, report, 0, late), 1u);
  report = report_of({dead("f")});
  EXPECT_EQ(registry.apply(kKey, report, 0, std::numeric_limits<std::uint64_t>::max() - 1), 1u);
}

// At limit 1, run 1 shows the finding, while runs 2 and 3 remove it as deferred.
TEST(GateRepeatLimit, AFindingMissingFromOneRunStartsOver) {
  GateRegistry registry;
  AnalysisReport report;
  for (std::uint64_t now : {1, 2, 3}) {
    report = report_of({dead("f")});
    shown_run(registry, kKey, report, 1, now);
  }
  EXPECT_TRUE(report.dead_code.empty());
  // Moved to another line: a new finding, and the old one is forgotten.
  report = report_of({dead("f", 2)});
  EXPECT_EQ(registry.apply(kKey, report, 1, 4), 0u);
  report = report_of({dead("f")});
  // Although it was deferred, the line-1 finding comes back as new and is kept.
  EXPECT_EQ(registry.apply(kKey, report, 1, 5), 0u);
  EXPECT_EQ(symbols(report), std::vector<std::string>{"f"});
}

TEST(GateRepeatLimit, SharedKeysAdvanceOneCountAndOrderIsKept) {
  GateRegistry registry;
  AnalysisReport report = report_of({dead("a"), dead("f"), dead("b"), dead("f"), dead("f")});
  // Three identical "f" findings in one run at limit 2 lose only the last; the others keep their
  // places.
  EXPECT_EQ(registry.apply(kKey, report, 2, 1), 1u);
  EXPECT_EQ(symbols(report), (std::vector<std::string>{"a", "f", "b", "f"}));
}

// Each of the five keys differs from kKey in one part, including a missing session. Each keeps its
// own count, so each is shown once and then removed.
TEST(GateRepeatLimit, StateIsKeptPerRootBranchAndSession) {
  GateRegistry registry;
  const std::vector<GateKey> keys = {kKey, {"/repo", "main", "session:t"}, {"/repo", "dev", "session:s"},
                                     {"/repo", "main", std::nullopt}, {"/other", "main", "session:s"}};
  for (const GateKey& key : keys) {
    AnalysisReport report = report_of({dead("f")});
    EXPECT_EQ(shown_run(registry, key, report, 1, 1), 0u) << key.root << " " << key.branch;
  }
  for (const GateKey& key : keys) {
    AnalysisReport report = report_of({dead("f")});
    EXPECT_EQ(registry.apply(key, report, 1, 2), 1u) << key.root << " " << key.branch;
  }
}

TEST(GateRepeatLimit, TheClosingStepExplainsWhatIsLeft) {
  GateRegistry registry;
  AnalysisReport report = report_of({dead("f")});
  // A remaining dead-code finding gives the legend something to explain.
  finish_narrowing(report);
  ASSERT_FALSE(report.meta.legend.empty());
  registry.apply(kKey, report, 0, 1);
  finish_narrowing(report);
  // With limit 0 the only finding is removed, so the legend is empty.
  EXPECT_TRUE(report.meta.legend.empty());
}

TEST(GateKeys, ReportKeysCollapseSharedKeys) {
  SmellFinding smell = SmellFinding::make(SmellKind::long_function, "m", "s.py", 1, "run", ActionLevel::warning, 1, 1);
  smell.end_line = 2;
  SmellFinding elsewhere = smell;
  elsewhere.line = 5;
  elsewhere.end_line = 5;
  AnalysisReport report;
  report.smells = {smell, smell, elsewhere};
  report.cycles = {CycleFinding{}};
  // Smell keys take the form "smells/kind|file:line-end|symbol". The two identical smells collapse
  // into one key, and a default cycle gives "cycles|".
  EXPECT_EQ(collect_report_keys(report),
            (std::unordered_set<std::string>{"smells/long_function|s.py:1-2|run", "smells/long_function|s.py:5-5|run",
                                             "cycles|"}));
}

}  // namespace
}  // namespace ravlet::mcp
