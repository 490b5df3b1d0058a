/*
 * Tests how scans are recorded into the metrics store and how the tick task rechecks them.
 * record_scan_metrics books a ScanEvent in the repository's event log, saves the branch's finding
 * fingerprints as a baseline and keeps a last-scan entry in MetricsState and in the ledger file. A
 * later scan or rescan that lacks a baselined finding books it as resolved. The tick task rescans
 * only repositories whose files changed since that last scan, through a callback that stands in
 * for the real scan. A disabled repository, a root without Git, a set-aside configuration and a
 * slow scan each cut this path short in their own way.
 */
#include "metrics/state.h"

#include <filesystem>


#include "metrics/baselines.h"
#include "metrics/event_log.h"
#include "metrics/identity.h"
#include "metrics/recheck.h"
#include "platform/process_identity.h"
#include "scan_context/scan_context.h"
#include "store_fixture.h"

namespace ravlet::metrics {
namespace {

using testing::TempDir;

// The one finding the tests record; a later scan without it books it as resolved.
const FindingIdentity kRecordedCycle = cycle_identity({"a", "b"});
// Four files and 120 lines, read back as the event's files and loc.
constexpr ScanSize kScanSize{4, 120};

// Indexing each pillar with operator[] gives the map an empty list for every pillar before the
// cycles pillar gets the given identities.
IdentitiesByPillar findings_with(std::vector<FindingIdentity> cycles) {
  IdentitiesByPillar findings;
  for (Pillar pillar : kAllPillars) findings[pillar];
  findings[Pillar::cycles] = std::move(cycles);
  return findings;
}

// rfind with position 0 matches only at the start, so this is a prefix test on the id.
TEST(MetricsSession, IdIsProcessIdAndStartSecond) {
  MetricsState state;
  std::string id = state.session_id();
  std::string prefix = std::to_string(platform::current_process_id()) + "-";
  ASSERT_EQ(id.rfind(prefix, 0), 0u) << id;
  EXPECT_EQ(state.session_totals("/never/seen").totals, Totals{});
}

TEST(Recorders, ScanOnABranchRecordsEventBaselineAndLastScan) {
  TempDir root;
  testing::make_git_repository(root.path(), "main");
  MetricsState state;
  const ScanContext context(root.path(), ScanEnvironment{}, nullptr);
  // 1'999'600 microseconds is 1999.6 ms, and the last scan holds 1999, so the time is cut down to
  // whole milliseconds, not rounded.
  record_scan_metrics(state, context, findings_with({kRecordedCycle}), kScanSize, std::chrono::microseconds(1'999'600),
                      40, Origin::tool);
  auto last = state.last_scan(root.path());
  ASSERT_TRUE(last);
  EXPECT_EQ(last->branch, "main");
  EXPECT_EQ(last->ms, 1999u);
  EXPECT_EQ(last->threshold, 40u);
  // The first scan on a branch leaves fingerprints for that branch.
  ASSERT_TRUE(branch_prints(root.path(), "main"));

  // The same threshold: the same ledger. Each booking is in the log when the recorder returns.
  record_scan_metrics(state, context, findings_with({}), ScanSize{}, std::chrono::milliseconds(5), 40, Origin::gate);
  // Two scans give two log lines in order: the first reports the cycle and the second, with no
  // findings, resolves it.
  std::vector<Event> events = read_events(root.path());
  ASSERT_EQ(events.size(), 2u);
  const auto& first = std::get<ScanEvent>(events[0].data);
  EXPECT_EQ(events[0].branch, "main");
  EXPECT_EQ(events[0].session, state.session_id());
  EXPECT_EQ(first.files, 4u);
  EXPECT_EQ(first.loc, 120u);
  EXPECT_EQ(first.reported, (DetectorCounts{{"cycles", 1}}));
  EXPECT_TRUE(first.config_hash);
  const auto& second = std::get<ScanEvent>(events[1].data);
  EXPECT_EQ(second.files, 0u);
  EXPECT_EQ(second.origin, Origin::gate);
  // The baseline held kRecordedCycle and the second scan did not find it, so one cycle is
  // resolved.
  EXPECT_EQ(second.resolved.at("cycles").count, 1u);
}

// Without a repository the branch is "unbranched", no last scan is kept and no ledger file is
// written, but the event still waits in the pending queue.
TEST(Recorders, WithoutGitTheScanIsUnbranchedAndNotACandidate) {
  TempDir root;
  MetricsState state;
  record_scan_metrics(state, ScanContext(root.path(), ScanEnvironment{}, nullptr), findings_with({}), kScanSize,
                      std::chrono::milliseconds(1), std::nullopt, Origin::tool);
  EXPECT_FALSE(state.last_scan(root.path()));
  // Pending events come as pairs of root and event list, so the root is looked up among them.
  auto taken = state.take_pending_events();
  auto it = std::find_if(taken.begin(), taken.end(), [&](const auto& entry) { return entry.first == root.path(); });
  ASSERT_NE(it, taken.end());
  EXPECT_EQ(it->second[0].branch, "unbranched");
  EXPECT_FALSE(testing::exists(root / ".ravlet/local-metrics/last-scan.json"));
}

// With self_improvement disabled in ravlet.toml, neither a scan nor a gate block leaves a last
// scan, session totals or even the .ravlet folder.
TEST(Recorders, DisabledRepositoryRecordsNothing) {
  TempDir root;
  testing::make_git_repository(root.path(), "main");
  root.write("ravlet.toml", "[self_improvement]\nenabled = false\n");
  MetricsState state;
  const ScanContext context(root.path(), ScanEnvironment{}, nullptr);
  record_scan_metrics(state, context, findings_with({kRecordedCycle}), kScanSize, std::chrono::milliseconds(1),
                      std::nullopt, Origin::tool);
  record_gate_block(state, context, "session:s", findings_with({kRecordedCycle}));
  EXPECT_FALSE(state.last_scan(root.path()));
  EXPECT_EQ(state.session_totals(root.path()).totals, Totals{});
  EXPECT_FALSE(testing::exists(root / ".ravlet"));
}

// Fingerprints are lowercase hex with no padding: 255 gives "ff" and 4096 gives "1000". Cycles
// comes first although it was pushed second, so the order follows the pillar.
TEST(Recorders, GateBlockFingerprintsAreHexInPillarOrder) {
  IdentitiesByPillar identities;
  identities[Pillar::smells].push_back(FindingIdentity{{}, {}, 4096, Pillar::smells});
  identities[Pillar::cycles].push_back(FindingIdentity{{}, {}, 255, Pillar::cycles});
  EXPECT_EQ(gate_block_fingerprints(identities), (std::vector<std::string>{"ff", "1000"}));
}

// Taking the pending events drains them, so a second take no longer has this root; marking a root
// that has no last scan does not create one.
TEST(MetricsState, PendingEventsAreTakenOnceAndMarkingNeedsALastScan) {
  TempDir root;
  MetricsState state;
  state.record_event(root.path(), Event{1, "s", "b", GateBlockEvent{}});
  auto first = state.take_pending_events();
  EXPECT_TRUE(std::any_of(first.begin(), first.end(), [&](const auto& e) { return e.first == root.path(); }));
  auto second = state.take_pending_events();
  EXPECT_TRUE(std::none_of(second.begin(), second.end(), [&](const auto& e) { return e.first == root.path(); }));
  state.mark_rescanned(root.path(), 99);
  EXPECT_FALSE(state.last_scan(root.path()));
}

// Files are matched by path: a.py keeps hash 1 and is unchanged, b.py goes from 2 to 9 and is
// modified, c.py is deleted and d.py is added.
TEST(SnapshotDiff, SameSettingsCompareContentOtherwiseEverythingChanged) {
  PendingScan old_scan{"main", 1, {{"a.py", 1}, {"b.py", 2}, {"c.py", 3}}, 1};
  PendingScan new_scan{"main", 1, {{"a.py", 1}, {"b.py", 9}, {"d.py", 4}}, 1};
  FingerprintDiff same = compare_file_snapshots(old_scan, new_scan);
  EXPECT_EQ(same.added, (std::vector<std::string>{"d.py"}));
  EXPECT_EQ(same.modified, (std::vector<std::string>{"b.py"}));
  EXPECT_EQ(same.deleted, (std::vector<std::string>{"c.py"}));
  EXPECT_EQ(same.unchanged, (std::vector<std::string>{"a.py"}));
  EXPECT_FALSE(compare_file_snapshots(old_scan, old_scan).changed());

  PendingScan other_branch = old_scan;
  other_branch.branch = "dev";
  // Only the branch differs, yet all three old files count as modified and none as unchanged.
  FingerprintDiff all = compare_file_snapshots(old_scan, other_branch);
  EXPECT_EQ(all.modified.size(), 3u);
  EXPECT_TRUE(all.unchanged.empty());
  EXPECT_TRUE(all.changed());
}

// The scan took 3000 ms with threshold 7; writing pkg/mod.py after it changes the tree, so the
// next tick rescans.
TEST(Recheck, FixedFindingIsCountedSavedAndFlushedWithinOneTick) {
  TempDir root;
  testing::make_git_repository(root.path(), "main");
  MetricsState state;
  record_scan_metrics(state, ScanContext(root.path(), ScanEnvironment{}, nullptr), findings_with({kRecordedCycle}), kScanSize,
                      std::chrono::milliseconds(3000), 7, Origin::tool);
  root.write("pkg/mod.py", "x = 1\n");
  int scans = 0;
  std::optional<std::uint64_t> seen_threshold;
  // The tick calls this callback in place of a scan; it counts the calls and keeps the threshold
  // it is passed, which must be the one the scan was recorded with.
  auto rescan = [&](const ScanContext&, std::optional<std::uint64_t> threshold)
      -> Expected<std::optional<IdentitiesByPillar>> {
    ++scans;
    seen_threshold = threshold;
    return std::optional<IdentitiesByPillar>(findings_with({}));
  };
  metrics_tick_task(state, ScanEnvironment{}, nullptr, rescan);
  EXPECT_EQ(scans, 1);
  EXPECT_EQ(seen_threshold, 7u);
  std::vector<Event> events = read_events(root.path());
  ASSERT_EQ(events.size(), 2u);
  // The rescan found nothing, so the second event is an AutoResolveEvent for the one cycle.
  const auto& resolved = std::get<AutoResolveEvent>(events[1].data);
  EXPECT_EQ(resolved.resolved.at("cycles").count, 1u);
  EXPECT_TRUE(branch_prints(root.path(), "main")->at(Pillar::cycles).empty());
  auto last = state.last_scan(root.path());
  // After the rescan the ledger's time for main equals the stamp of the last scan held in state.
  EXPECT_EQ(load_last_scan(root.path()).branches.at("main").updated, last->stamp);
}

// The built-in configuration finds other things than the project's: a scan on it, recorded or
// rechecked, books nothing and leaves the baseline for the project's own configuration.
TEST(Recorders, ASetAsideConfigurationCountsNothingAndKeepsTheBaseline) {
  TempDir root;
  testing::make_git_repository(root.path(), "main");
  MetricsState state;
  record_scan_metrics(state, ScanContext(root.path(), ScanEnvironment{}, nullptr), findings_with({kRecordedCycle}),
                      kScanSize, std::chrono::milliseconds(10), std::nullopt, Origin::tool);
  const BranchBaselines before = load_last_scan(root.path());
  // This configuration makes the context set aside, as the assertion below checks; the new a.py
  // would otherwise make the tick rescan.
  root.write("ravlet.toml", "[duplication]\nthreshold = \"60\"\n");
  root.write("a.py", "x = 1\n");
  ::testing::internal::CaptureStderr();
  const ScanContext set_aside(root.path(), ScanEnvironment{}, nullptr);
  ASSERT_TRUE(set_aside.config().set_aside());
  record_scan_metrics(state, set_aside, findings_with({}), kScanSize, std::chrono::milliseconds(10), std::nullopt,
                      Origin::gate);
  int scans = 0;
  metrics_tick_task(state, ScanEnvironment{}, nullptr,
                    [&](const ScanContext&, std::optional<std::uint64_t>) -> Expected<std::optional<IdentitiesByPillar>> {
                      ++scans;
                      return std::optional<IdentitiesByPillar>(findings_with({}));
                    });
  ::testing::internal::GetCapturedStderr();
  // The tick ran no rescan, the ledger is as it was and the set-aside scan resolved nothing.
  EXPECT_EQ(scans, 0);
  EXPECT_EQ(load_last_scan(root.path()), before);
  std::vector<Event> events = read_events(root.path());
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(std::get<ScanEvent>(events[1].data).resolved.empty());
}

// The scan of 3000 ms in the test above is rescanned and 3001 ms here is not, so 3000 ms is the
// longest scan that is rechecked.
TEST(Recheck, SlowScansAndMovedBaselinesAreNotScanned) {
  MetricsState state;
  TempDir slow;
  testing::make_git_repository(slow.path(), "main");
  record_scan_metrics(state, ScanContext(slow.path(), ScanEnvironment{}, nullptr), findings_with({kRecordedCycle}), kScanSize,
                      std::chrono::milliseconds(3001), std::nullopt, Origin::tool);
  slow.write("a.py", "x = 1\n");

  TempDir moved;
  testing::make_git_repository(moved.path(), "main");
  record_scan_metrics(state, ScanContext(moved.path(), ScanEnvironment{}, nullptr), findings_with({kRecordedCycle}), kScanSize,
                      std::chrono::milliseconds(10), std::nullopt, Origin::tool);
  moved.write("a.py", "x = 1\n");
  std::uint64_t stamp = state.last_scan(moved.path())->stamp;
  BranchBaselines later = load_last_scan(moved.path());
  // The ledger now says the branch was updated 1000 after the state's own stamp, so the state's
  // scan is older than the baseline and is not rechecked.
  later.branches.at("main").updated = stamp + 1000;
  ASSERT_TRUE(save_last_scan(moved.path(), later));

  std::vector<std::string> scanned;
  auto rescan = [&](const ScanContext& context,
                    std::optional<std::uint64_t>) -> Expected<std::optional<IdentitiesByPillar>> {
    scanned.push_back(context.root());
    return std::optional<IdentitiesByPillar>(findings_with({}));
  };
  auto_rescan_pending_repos(state, ScanEnvironment{}, nullptr, rescan);
  EXPECT_TRUE(std::find(scanned.begin(), scanned.end(), slow.path()) == scanned.end());
  EXPECT_TRUE(std::find(scanned.begin(), scanned.end(), moved.path()) == scanned.end());
}

}  // namespace
}  // namespace ravlet::metrics
