#include "metrics/state.h"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "metrics/baselines.h"
#include "metrics/event_log.h"
#include "metrics/json_text.h"
#include "metrics/recheck.h"
#include "platform/process_identity.h"
#include "store_fixture.h"

namespace ravlet::metrics {
namespace {

using nlohmann::json;
using testing::TempDir;

const json kRecordedCycle = {{"modules", {"a", "b"}}};

json report_with(std::vector<json> cycles) {
  return json{{"meta", {{"analyzed_files", 4}, {"source_lines", 120}}}, {"cycles", cycles}};
}

TEST(MetricsSession, IdIsProcessIdAndStartSecond) {
  std::string id = MetricsState::session_id();
  std::string prefix = std::to_string(platform::current_process_id()) + "-";
  ASSERT_EQ(id.rfind(prefix, 0), 0u) << id;
  EXPECT_EQ(MetricsState::session_totals("/never/seen").totals, Totals{});
}

TEST(Recorders, ScanOnABranchRecordsEventBaselineAndLastScan) {
  TempDir root;
  testing::make_git_repository(root.path(), "main");
  record_scan_metrics(root.path(), report_with({kRecordedCycle}), std::chrono::microseconds(1'999'600), 40, Origin::tool);
  auto last = MetricsState::last_scan(root.path());
  ASSERT_TRUE(last);
  EXPECT_EQ(last->branch, "main");
  EXPECT_EQ(last->ms, 1999u);
  EXPECT_EQ(last->threshold, 40u);
  ASSERT_TRUE(branch_prints(root.path(), "main"));

  record_scan_metrics(root.path(), json{{"meta", {{"analyzed_files", -1}}}}, std::chrono::milliseconds(5), std::nullopt,
                      Origin::gate);
  flush_metrics();
  std::vector<Event> events = read_events(root.path());
  ASSERT_EQ(events.size(), 2u);
  const auto& first = std::get<ScanEvent>(events[0].data);
  EXPECT_EQ(events[0].branch, "main");
  EXPECT_EQ(events[0].session, MetricsState::session_id());
  EXPECT_EQ(first.files, 4u);
  EXPECT_EQ(first.loc, 120u);
  EXPECT_EQ(first.reported, (DetectorCounts{{"cycles", 1}}));
  EXPECT_TRUE(first.config_hash);
  const auto& second = std::get<ScanEvent>(events[1].data);
  EXPECT_EQ(second.files, 0u);
  EXPECT_EQ(second.origin, Origin::gate);
  EXPECT_EQ(second.resolved.at("cycles").count, 1u);
}

TEST(Recorders, WithoutGitTheScanIsUnbranchedAndNotACandidate) {
  TempDir root;
  record_scan_metrics(root.path(), report_with({}), std::chrono::milliseconds(1), std::nullopt, Origin::tool);
  EXPECT_FALSE(MetricsState::last_scan(root.path()));
  auto taken = MetricsState::take_pending_events();
  auto it = std::find_if(taken.begin(), taken.end(), [&](const auto& entry) { return entry.first == root.path(); });
  ASSERT_NE(it, taken.end());
  EXPECT_EQ(it->second[0].branch, "unbranched");
  EXPECT_FALSE(testing::exists(root / ".ravlet/local-metrics/last-scan.json"));
}

TEST(Recorders, DisabledRepositoryRecordsNothing) {
  TempDir root;
  testing::make_git_repository(root.path(), "main");
  root.write("ravlet.toml", "[self_improvement]\nenabled = false\n");
  record_scan_metrics(root.path(), report_with({kRecordedCycle}), std::chrono::milliseconds(1), std::nullopt, Origin::tool);
  record_gate_block(root.path(), "session:s", report_with({kRecordedCycle}));
  EXPECT_FALSE(MetricsState::last_scan(root.path()));
  EXPECT_EQ(MetricsState::session_totals(root.path()).totals, Totals{});
  EXPECT_FALSE(testing::exists(root / ".ravlet"));
}

TEST(Recorders, GateBlockFingerprintsAreHexInPillarOrder) {
  IdentitiesByPillar identities;
  identities[Pillar::smells].push_back(FindingIdentity{{}, {}, 4096, Pillar::smells});
  identities[Pillar::cycles].push_back(FindingIdentity{{}, {}, 255, Pillar::cycles});
  EXPECT_EQ(gate_block_fingerprints(identities), (std::vector<std::string>{"ff", "1000"}));
}

TEST(MetricsState, PendingEventsAreTakenOnceAndMarkingNeedsALastScan) {
  TempDir root;
  MetricsState::record_event(root.path(), Event{1, "s", "b", GateBlockEvent{}});
  auto first = MetricsState::take_pending_events();
  EXPECT_TRUE(std::any_of(first.begin(), first.end(), [&](const auto& e) { return e.first == root.path(); }));
  auto second = MetricsState::take_pending_events();
  EXPECT_TRUE(std::none_of(second.begin(), second.end(), [&](const auto& e) { return e.first == root.path(); }));
  MetricsState::mark_rescanned(root.path(), 99);
  EXPECT_FALSE(MetricsState::last_scan(root.path()));
}

TEST(SnapshotDiff, SameSettingsCompareContentOtherwiseEverythingChanged) {
  PendingScan old_scan{"main", 1, {{"a.py", 1}, {"b.py", 2}, {"c.py", 3}}, 1};
  PendingScan new_scan{"main", 1, {{"a.py", 1}, {"b.py", 9}, {"d.py", 4}}, 1};
  FileDiff same = compare_file_snapshots(old_scan, new_scan);
  EXPECT_EQ(same.added, (std::vector<std::string>{"d.py"}));
  EXPECT_EQ(same.modified, (std::vector<std::string>{"b.py"}));
  EXPECT_EQ(same.deleted, (std::vector<std::string>{"c.py"}));
  EXPECT_EQ(same.unchanged, (std::vector<std::string>{"a.py"}));
  EXPECT_FALSE(compare_file_snapshots(old_scan, old_scan).changed());

  PendingScan other_branch = old_scan;
  other_branch.branch = "dev";
  FileDiff all = compare_file_snapshots(old_scan, other_branch);
  EXPECT_EQ(all.modified.size(), 3u);
  EXPECT_TRUE(all.unchanged.empty());
  EXPECT_TRUE(all.changed());
}

TEST(Recheck, FixedFindingIsCountedSavedAndFlushedWithinOneTick) {
  TempDir root;
  testing::make_git_repository(root.path(), "main");
  record_scan_metrics(root.path(), report_with({kRecordedCycle}), std::chrono::milliseconds(3000), 7, Origin::tool);
  root.write("pkg/mod.py", "x = 1\n");
  int scans = 0;
  std::optional<std::uint64_t> seen_threshold;
  auto rescan = [&](const std::string&, std::optional<std::uint64_t> threshold)
      -> Expected<std::optional<json>> {
    ++scans;
    seen_threshold = threshold;
    return std::optional<json>(report_with({}));
  };
  metrics_tick_task(rescan);
  EXPECT_EQ(scans, 1);
  EXPECT_EQ(seen_threshold, 7u);
  std::vector<Event> events = read_events(root.path());
  ASSERT_EQ(events.size(), 2u);
  const auto& resolved = std::get<AutoResolveEvent>(events[1].data);
  EXPECT_EQ(resolved.resolved.at("cycles").count, 1u);
  EXPECT_TRUE(branch_prints(root.path(), "main")->at(Pillar::cycles).empty());
  auto last = MetricsState::last_scan(root.path());
  EXPECT_EQ(load_last_scan(root.path()).branches.at("main").updated, last->stamp);
}

TEST(Recheck, SlowScansAndMovedBaselinesAreNotScanned) {
  TempDir slow;
  testing::make_git_repository(slow.path(), "main");
  record_scan_metrics(slow.path(), report_with({kRecordedCycle}), std::chrono::milliseconds(3001), std::nullopt, Origin::tool);
  slow.write("a.py", "x = 1\n");

  TempDir moved;
  testing::make_git_repository(moved.path(), "main");
  record_scan_metrics(moved.path(), report_with({kRecordedCycle}), std::chrono::milliseconds(10), std::nullopt, Origin::tool);
  moved.write("a.py", "x = 1\n");
  std::uint64_t stamp = MetricsState::last_scan(moved.path())->stamp;
  ASSERT_TRUE(save_last_scan(moved.path(), "main", {}, {}, stamp + 1000, std::nullopt));

  std::vector<std::string> scanned;
  auto rescan = [&](const std::string& root, std::optional<std::uint64_t>) -> Expected<std::optional<json>> {
    scanned.push_back(root);
    return std::optional<json>(report_with({}));
  };
  auto_rescan_pending_repos(rescan);
  EXPECT_TRUE(std::find(scanned.begin(), scanned.end(), slow.path()) == scanned.end());
  EXPECT_TRUE(std::find(scanned.begin(), scanned.end(), moved.path()) == scanned.end());
}

}  // namespace
}  // namespace ravlet::metrics
