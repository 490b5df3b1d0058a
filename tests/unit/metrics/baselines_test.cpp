/*
 * Tests how a scan's findings are booked against a stored per-branch baseline. The helper record
 * builds a ScanContext on a temporary repository, calls book_scan, and reads the resolved,
 * reintroduced and fixed counts back from the ScanEvent that booking appended to the event log.
 * Other tests call diff_branch_fingerprints directly with a previous PrintsMap, a history, a clock
 * and a dismissed set. The rest round-trip BranchBaselines through last_scan_to_json and
 * parse_last_scan, or through save_last_scan and load_last_scan. Together they cover ages,
 * retention, carried-over entries, eviction, ledger keys, damaged files and failed writes.
 */
#include "metrics/baselines.h"

#include <filesystem>

#include "metrics/identity.h"
#include "metrics/booking.h"
#include "metrics/event_log.h"
#include "metrics/state.h"
#include "metrics/store_dir.h"
#include "store_fixture.h"
#include "support/no_file_growth.h"
#include "scan_context/scan_context.h"
#include "support/system.h"

namespace ravlet::metrics {
namespace {

using testing::TempDir;

using Cycle = std::vector<std::string_view>;

// Every pillar, as a scan hands them over; cycles only where given.
IdentitiesByPillar findings(const std::vector<Cycle>& cycles) {
  IdentitiesByPillar identities;
  // Indexing each pillar creates an empty list for it, so the scan reports every pillar even with
  // no findings; the first test expects five pillars in the stored prints.
  for (Pillar pillar : kAllPillars) identities[pillar];
  for (const Cycle& cycle : cycles) identities[Pillar::cycles].push_back(cycle_identity(cycle));
  return identities;
}
const Cycle kCycle = {"a", "b"};
const Cycle kOther = {"c", "d"};
// This fingerprint text is the key under which PrintsMap and HistoryMap hold a finding.
std::string print_of(const Cycle& cycle) { return fingerprint_text(cycle_identity(cycle).fingerprint); }

// The ledger key every record call uses unless it is given another.
constexpr LedgerKey kKey{1, false};

// Counts copied from the booked ScanEvent, plus the BookedScan that book_scan returned.
struct Recorded {
  DetectorStats resolved, reintroduced;
  BookedScan booked;
  std::vector<std::string> fixed;
};
// A scan of `cycles` booked on the branch "main" of the repository at `root`; what it counted, as
// the log has it.
Recorded record(const TempDir& root, std::uint64_t now, const std::vector<Cycle>& cycles, LedgerKey key = kKey,
                std::optional<std::uint64_t> expected = std::nullopt) {
  Recorded out;
  MetricsState state;
  const ScanContext context(root.path(), ScanEnvironment{}, nullptr);
  // The log is measured before booking so that only an event this booking appended gets read. If
  // nothing was appended, for example because the write failed, the counts stay empty.
  const std::size_t logged = read_events(root.path()).size();
  out.booked = book_scan(state, context, findings(cycles), ScanBooking{now, key, expected, Event{now, "s", "main", ScanEvent{}}});
  std::vector<Event> events = read_events(root.path());
  if (events.size() > logged) {
    const auto& scan = std::get<ScanEvent>(events.back().data);
    out.resolved = scan.resolved;
    out.reintroduced = scan.reintroduced;
    // A scan event with no fixed list reads as an empty one.
    out.fixed = scan.fixed.value_or(std::vector<std::string>{});
  }
  return out;
}

// A root that is a Git repository on "main".
struct Repository : TempDir {
  // The repository is on "main", the branch every record call books under.
  Repository() { testing::make_git_repository(path(), "main"); }
};

TEST(BranchBaselines, FirstRecordingStoresEverythingAsNew) {
  Repository root;
  Recorded first = record(root, 1000, {kCycle});
  EXPECT_TRUE(first.resolved.empty());
  EXPECT_TRUE(first.reintroduced.empty());
  // The first booking creates .ravlet with a .gitignore that ignores everything in it.
  EXPECT_EQ(testing::read_text(root / ".ravlet/.gitignore"), "*\n");
  auto prints = branch_prints(root.path(), "main");
  ASSERT_TRUE(prints);
  EXPECT_EQ(prints->size(), 5u);
  EXPECT_EQ(prints->at(Pillar::cycles).at(print_of(kCycle)).first_seen, 1000u);
  // A branch that was never booked has no prints at all.
  EXPECT_FALSE(branch_prints(root.path(), "other"));
}

TEST(BranchBaselines, ResolvedThenReintroducedWithinTheRetention) {
  Repository root;
  record(root, 1000, {kCycle});
  record(root, 2000, {kCycle});
  // Seeing the finding again keeps its first_seen at 1000.
  EXPECT_EQ(branch_prints(root.path(), "main")->at(Pillar::cycles).at(print_of(kCycle)).first_seen, 1000u);
  Recorded gone = record(root, 5000, {});
  // One fix whose age was 5000 - 1000 = 4000 seconds since it was first seen.
  EXPECT_EQ(gone.resolved.at("cycles"), (Resolved{1, 4000}));
  Recorded back = record(root, 6000, {kCycle});
  ASSERT_TRUE(back.booked.earlier_history);
  EXPECT_EQ(back.booked.earlier_history->at(print_of(kCycle)).resolved_ts, 5000u);
  // One reintroduction, 6000 - 5000 = 1000 seconds after its fix; its first_seen then restarts at
  // 6000.
  EXPECT_EQ(back.reintroduced.at("cycles"), (Resolved{1, 1000}));
  EXPECT_EQ(branch_prints(root.path(), "main")->at(Pillar::cycles).at(print_of(kCycle)).first_seen, 6000u);
  // The history record was used up when the finding came back, so the next booking finds no
  // earlier history.
  EXPECT_EQ(record(root, 7000, {kCycle}).booked.earlier_history, HistoryMap{});
}

TEST(BranchBaselines, RetentionBoundaryTriageAndClockSkew) {
  PrintsMap previous;
  previous[Pillar::cycles][print_of(kOther)] = AgedEntry{9000, Label{Label::Cycle{"c"}}, Detector{Detector::Cycles{}}};
  HistoryMap history{{print_of(kCycle), ResolvedRecord{Detector{Detector::Cycles{}}, 5000}}};
  // A record resolved at 5000 still counts when now is exactly 5000 + HISTORY_RETENTION_SECS. One
  // second later it is dropped from history and nothing counts.
  BranchDiff kept = diff_branch_fingerprints({}, findings({kCycle}), history, 5000 + HISTORY_RETENTION_SECS, {});
  EXPECT_EQ(kept.reintroduced.at("cycles").count, 1u);
  BranchDiff dropped = diff_branch_fingerprints({}, findings({kCycle}), history, 5001 + HISTORY_RETENTION_SECS, {});
  EXPECT_TRUE(dropped.reintroduced.empty());
  EXPECT_TRUE(dropped.history.empty());

  // A finding that is gone but whose print is in the dismissed set is neither counted as resolved
  // nor remembered in history.
  BranchDiff dismissed = diff_branch_fingerprints(previous, findings({}), {}, 100, {print_of(kOther)});
  EXPECT_TRUE(dismissed.resolved.empty());
  EXPECT_TRUE(dismissed.history.empty());

  BranchDiff skewed = diff_branch_fingerprints(previous, findings({}), {}, 100, {});
  // first_seen 9000 lies ahead of now 100, and the age comes out as 0 rather than an unsigned
  // wrap.
  EXPECT_EQ(skewed.resolved.at("cycles"), (Resolved{1, 0}));
}

TEST(BranchBaselines, SameFingerprintTwiceKeepsTheLaterFinding) {
  const FindingIdentity smell_a = smell_identity(SmellKind::nested_loop, "nested_loop", "f.py", "g");
  IdentitiesByPillar current = findings({});
  current[Pillar::smells] = {smell_a, smell_a};
  current[Pillar::smells][1].label = Label{Label::Smell{SmellKind::nested_loop, "later", "g"}};
  // The same fingerprint appears twice and becomes one entry, whose label comes from the later
  // finding.
  BranchDiff diff = diff_branch_fingerprints({}, current, {}, 1, {});
  ASSERT_EQ(diff.prints[Pillar::smells].size(), 1u);
  EXPECT_EQ(diff.prints[Pillar::smells].begin()->second.label.fmt(), "nested_loop @ later::g");
}

// A baseline an earlier version recorded names a method by its own name: the first scan after the
// upgrade keeps its age and counts nothing as fixed.
TEST(BranchBaselines, EntriesUnderEarlierNamesCarryOver) {
  const FindingIdentity method = smell_identity(SmellKind::nested_loop, "nested_loop", "f.py", "Job.run");
  const FindingIdentity earlier = smell_identity(SmellKind::nested_loop, "nested_loop", "f.py", "run");
  const std::string earlier_print = fingerprint_text(earlier.fingerprint);
  IdentitiesByPillar current = findings({});
  current[Pillar::smells] = {method};

  PrintsMap previous;
  previous[Pillar::smells][earlier_print] = AgedEntry{700, earlier.label, earlier.detector};
  // The entry stored under the old name "run" matches the finding now named "Job.run". It keeps
  // first_seen 700, leaves its old key, and is not counted as resolved.
  BranchDiff diff = diff_branch_fingerprints(previous, current, {}, 1000, {});
  EXPECT_TRUE(diff.resolved.empty());
  EXPECT_EQ(diff.prints[Pillar::smells].at(fingerprint_text(method.fingerprint)).first_seen, 700u);
  EXPECT_FALSE(diff.prints[Pillar::smells].contains(earlier_print));
}

// Pairs of classes with the same fields once shared one copy, and a baseline one entry: each pair
// keeps its age, and that entry counts as no fix.
TEST(BranchBaselines, PairsThatSharedACopyKeepTheAgeOfItsEntry) {
  const FindingIdentity shared = duplication_identity({"a.py", "a.py"}, "eeeeeeee");
  IdentitiesByPillar current = findings({});
  // Each pair gets "eeeeeeee" as an extra argument, and the stored entry is the identity built
  // from that value alone. Both pairs inherit its 700, and the entry itself counts as no fix.
  current[Pillar::duplication] = {duplication_identity({"a.py", "a.py"}, "11111111", "eeeeeeee"),
                                  duplication_identity({"a.py", "a.py"}, "22222222", "eeeeeeee")};
  PrintsMap previous;
  previous[Pillar::duplication][fingerprint_text(shared.fingerprint)] = AgedEntry{700, shared.label, shared.detector};
  BranchDiff diff = diff_branch_fingerprints(previous, current, {}, 1000, {});
  EXPECT_TRUE(diff.resolved.empty());
  for (const FindingIdentity& pair : current[Pillar::duplication])
    EXPECT_EQ(diff.prints[Pillar::duplication].at(fingerprint_text(pair.fingerprint)).first_seen, 700u);
  EXPECT_EQ(diff.prints[Pillar::duplication].size(), 2u);
}

// A baseline that another build wrote, or a version that recorded none, may differ from this
// build's findings through the detectors alone: the first recording takes it over, keeping the age
// of what it held and counting nothing; the next one counts again.
TEST(BranchBaselines, ABaselineOfAnotherBuildIsTakenOverCountingNothing) {
  const Cycle stays = {"e", "f"};
  const Cycle resolved_earlier = {"g", "h"};
  const Detector cycles{Detector::Cycles{}};
  // Neither a missing version nor "0.1" is this build's baseline_version, so both are taken over.
  for (const std::optional<std::string>& version : {std::optional<std::string>(), std::optional<std::string>("0.1")}) {
    Repository root;
    BranchBaselines earlier;
    BranchEntry& entry = earlier.branches["main"];
    entry.updated = 500;
    entry.prints[Pillar::cycles][print_of(kOther)] = AgedEntry{300, Label{Label::Cycle{"c \u2194 d"}}, cycles};
    entry.prints[Pillar::cycles][print_of(stays)] = AgedEntry{200, Label{Label::Cycle{"e \u2194 f"}}, cycles};
    entry.history[print_of(kCycle)] = ResolvedRecord{cycles, 400};
    entry.history[print_of(resolved_earlier)] = ResolvedRecord{cycles, 450};
    entry.version = version;
    // Written straight into the metrics directory, so record finds it as the ledger already on
    // disk.
    root.write(".ravlet/local-metrics/last-scan.json", last_scan_to_json(earlier));

    Recorded taken = record(root, 1000, {kCycle, stays});
    EXPECT_TRUE(taken.resolved.empty());
    EXPECT_TRUE(taken.reintroduced.empty());
    BranchEntry now = load_last_scan(root.path()).branches.at("main");
    EXPECT_EQ(now.version, baseline_version());
    EXPECT_EQ(now.prints.at(Pillar::cycles).size(), 2u);
    EXPECT_EQ(now.prints.at(Pillar::cycles).at(print_of(stays)).first_seen, 200u);
    EXPECT_EQ(now.prints.at(Pillar::cycles).at(print_of(kCycle)).first_seen, 1000u);
    // The record of what the scan sees again goes uncounted; the other stays, to count if it comes back.
    EXPECT_EQ(now.history, (HistoryMap{{print_of(resolved_earlier), ResolvedRecord{cycles, 450}}}));

    Recorded counted = record(root, 2000, {stays, resolved_earlier});
    // Counted again: kCycle, seen from 1000, is fixed at 2000 for an age of 1000.
    // resolved_earlier, fixed at 450, is back after 2000 - 450 = 1550 seconds.
    EXPECT_EQ(counted.resolved.at("cycles"), (Resolved{1, 1000}));
    EXPECT_EQ(counted.reintroduced.at("cycles"), (Resolved{1, 1550}));
  }
}

TEST(BranchBaselines, ThirteenthBranchEvictsTheOldestThenSmallestName) {
  TempDir root;
  BranchBaselines saved;
  // b03 and b07 share the oldest stamp, 1, and "new" makes thirteen branches. After saving and
  // loading, twelve are left, and the tie went against the smaller name, b03.
  for (int i = 0; i < 12; ++i) saved.branches[fmt::format("b{:02}", i)].updated = i == 3 ? 1 : (i == 7 ? 1 : 100 + i);
  saved.branches["new"].updated = 500;
  ASSERT_TRUE(save_last_scan(root.path(), saved));
  BranchBaselines baselines = load_last_scan(root.path());
  EXPECT_EQ(baselines.branches.size(), 12u);
  EXPECT_FALSE(baselines.branches.contains("b03"));
  EXPECT_TRUE(baselines.branches.contains("b07"));
  EXPECT_TRUE(baselines.branches.contains("new"));
}

TEST(BranchBaselines, ExpectedStampWritesOnlyOverThatEntry) {
  Repository root;
  record(root, 10, {kCycle});
  std::string before = testing::read_text(testing::metrics_path(root, "last-scan.json"));
  // The entry was last updated at 10, so an expected stamp of 9 makes the booking report moved and
  // leaves the file byte for byte as it was.
  EXPECT_TRUE(record(root, 20, {}, kKey, 9).booked.moved);
  EXPECT_EQ(testing::read_text(testing::metrics_path(root, "last-scan.json")), before);
  Recorded written = record(root, 20, {}, kKey, 10);
  // The expected stamp 10 matches, so the booking is saved, counts kCycle as fixed, and stamps the
  // entry 20.
  EXPECT_TRUE(written.booked.saved);
  EXPECT_EQ(written.fixed, std::vector<std::string>{print_of(kCycle)});
  EXPECT_EQ(load_last_scan(root.path()).branches.at("main").updated, 20u);
}

// A ledger is kept under the configuration that decides its findings: a scan under another one
// takes it over counting nothing; one with its own threshold leaves it for the next scan to count.
TEST(BranchBaselines, LedgerKeyDecidesWhatCounts) {
  struct Row {
    const char* name;
    LedgerKey second;
    Booking booking;
    bool fix_counted_by_third;
  };
  const Row rows[] = {
      {"same configuration", kKey, Booking::counted, false},
      {"other configuration", LedgerKey{2, false}, Booking::taken_over, false},
      {"own threshold", LedgerKey{3, true}, Booking::left, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Repository root;
    // Both cycles are booked at 1000, and the second scan sees only kCycle under the row's key.
    record(root, 1000, {kCycle, kOther});
    Recorded second = record(root, 2000, {kCycle}, row.second);
    EXPECT_EQ(second.booked.booking, row.booking);
    EXPECT_EQ(second.resolved.size(), row.booking == Booking::counted ? 1u : 0u);
    // Back under the first key: the other cycle, gone since 1000, counts only where nothing counted
    // it and nothing took the ledger over.
    Recorded third = record(root, 3000, {kCycle}, row.booking == Booking::taken_over ? row.second : kKey);
    EXPECT_EQ(third.resolved.contains("cycles"), row.fix_counted_by_third);
  }
}

TEST(BranchBaselines, FileFormatAndKeyOrder) {
  BranchBaselines baselines;
  BranchEntry& entry = baselines.branches["main"];
  entry.updated = 7;
  entry.prints[Pillar::cycles]["ff"] = AgedEntry{1, Label{Label::Cycle{"a"}}, Detector{Detector::Cycles{}}};
  entry.prints[Pillar::cycles]["9"] = AgedEntry{1, Label{Label::Cycle{"b"}}, Detector{Detector::Cycles{}}};
  entry.prints[Pillar::cycles]["10"] = AgedEntry{1, Label{Label::Cycle{"c"}}, Detector{Detector::Cycles{}}};
  entry.history["a"] = ResolvedRecord{Detector{Detector::Duplication{}}, 3};
  std::string text = last_scan_to_json(baselines);
  // Prints are written in string order, not numeric order: "10" comes before "9", which comes
  // before "ff".
  EXPECT_EQ(text,
            R"({"branches":{"main":{"updated":7,"prints":{"cycles":{)"
            R"("10":{"first_seen":1,"label":{"kind":"cycle","modules":"c"},"class":{"kind":"cycles"}},)"
            R"("9":{"first_seen":1,"label":{"kind":"cycle","modules":"b"},"class":{"kind":"cycles"}},)"
            R"("ff":{"first_seen":1,"label":{"kind":"cycle","modules":"a"},"class":{"kind":"cycles"}}}},)"
            R"("history":{"a":{"class":{"kind":"duplication"},"resolved_ts":3}}}}})");
  EXPECT_EQ(parse_last_scan(text), baselines);
  // The version comes last, where a reader that knows none skips it; a key it does not know is skipped.
  entry.version = "0.3.1+detectors.1";
  text = last_scan_to_json(baselines);
  EXPECT_TRUE(text.ends_with(R"("resolved_ts":3}},"version":"0.3.1+detectors.1"}}})")) << text;
  EXPECT_EQ(parse_last_scan(text), baselines);
  // An unknown "detectors" member is inserted inside the main entry, after its version, and
  // parsing ignores it.
  text.insert(text.size() - 3, R"(,"detectors":{"later":[1]})");
  EXPECT_EQ(parse_last_scan(text), baselines);
  // The commits and the last booking come after what earlier readers know, and are skipped by them.
  entry.head = std::string(40, 'c');
  entry.history["a"].head = std::string(40, 'b');
  baselines.booking = LedgerBooking{Event{9, "1-1", "main", GateBlockEvent{std::nullopt, {"ff"}}}, 12, "ab"};
  text = last_scan_to_json(baselines);
  EXPECT_TRUE(text.ends_with(R"("resolved_ts":3,"head":")" + std::string(40, 'b') +
                             R"("}},"version":"0.3.1+detectors.1","head":")" + std::string(40, 'c') +
                             R"("}},"booking":{"event":{"event":"gate_block","ts":9,"session":"1-1","branch":"main",)"
                             R"("fingerprints":["ff"]},"log_bytes":12,"log_tail":"ab"}})"))
      << text;
  EXPECT_EQ(parse_last_scan(text), baselines);
  // Dropping the closing brace makes the whole parse fail.
  EXPECT_FALSE(parse_last_scan(text.substr(0, text.size() - 1)));
  // "smell" is not a pillar name the parser accepts, and unlike an unknown member it fails the
  // whole file.
  EXPECT_FALSE(parse_last_scan(R"({"branches":{"m":{"updated":1,"prints":{"smell":{}},"history":{}}}})"));
  // A null updated stamp fails the parse.
  EXPECT_FALSE(parse_last_scan(R"({"branches":{"m":{"updated":null,"prints":{},"history":{}}}})"));
}

TEST(BranchBaselines, DamagedFileReadsEmptyAndIsKeptAsideOnTheNextRecording) {
  Repository root;
  root.write(".ravlet/local-metrics/last-scan.json", R"({"branches":{"old":{"upd)");
  // A file that does not parse reads as a ledger with no branches.
  EXPECT_TRUE(load_last_scan(root.path()).branches.empty());
  ::testing::internal::CaptureStderr();
  record(root, 10, {kCycle});
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(load_last_scan(root.path()).branches.size(), 1u);
  // Booking moved the damaged text to last-scan.json.bad before writing its own ledger.
  EXPECT_EQ(testing::read_text(testing::metrics_path(root, "last-scan.json.bad")), R"({"branches":{"old":{"upd)");
}

TEST(BranchBaselines, WhatCannotBeWrittenIsNotBooked) {
  // The test is skipped where the POSIX file-size limit is unavailable.
  RAVLET_POSIX_ONLY("a full disk is made with the POSIX limit on file sizes, which Windows lacks");
  Repository root;
  record(root, 1000, {kCycle});
  Recorded failed;
  {
    // Nothing can be written, so the booking's event is not, and the ledger stays.
    testing::NoFileGrowth full_disk;
    ::testing::internal::CaptureStderr();
    failed = record(root, 2000, {});
    ::testing::internal::GetCapturedStderr();
  }
  // The failed write left the old ledger in place, so kCycle is still in main's prints.
  EXPECT_FALSE(failed.booked.saved);
  EXPECT_TRUE(branch_prints(root.path(), "main")->at(Pillar::cycles).contains(print_of(kCycle)));
  // The fix that could not be written is counted by the next booking that can be written.
  EXPECT_EQ(record(root, 3000, {}).resolved.at("cycles").count, 1u);
}

}  // namespace
}  // namespace ravlet::metrics
