/*
 * Tests Totals: apply folds each kind of event into running counts, to_pretty_json fixes the file
 * layout and from_json reads it back under strict rules. The helpers build events with set values,
 * so the totals below can be worked out by hand.
 */
#include "metrics/totals.h"

#include <fmt/format.h>

namespace ravlet::metrics {
namespace {

// Every event gets session "s" and branch "main".
Event at(std::uint64_t ts, decltype(Event::data) data) { return Event{ts, "s", "main", std::move(data)}; }
// Each scan adds 10 ms and 30 lines: four scans give scan_ms_total 40 and scan_loc_total 120.
ScanEvent scan(DetectorCounts reported, std::optional<std::uint64_t> hash, Origin origin = Origin::tool) {
  return ScanEvent{10, origin, std::move(reported), {}, {}, 2, 30, hash, std::nullopt};
}

TEST(Totals, FoldsEventsAsEachVariantSays) {
  Totals totals;
  // first_used is set by the first event and kept: an event at 50 after one at 100 leaves it at
  // 100, and last_used stays the larger 100.
  totals.apply(at(100, scan({{"cycles", 2}}, std::nullopt, Origin::gate)));
  EXPECT_EQ(totals.first_used, 100u);
  totals.apply(at(50, scan({{"duplication", 1}}, 7, Origin::gate)));
  EXPECT_EQ(totals.first_used, 100u);
  EXPECT_EQ(totals.last_used, 100u);
  // The two scans reported cycles 2 and duplication 1, yet only the latest remains, so each scan
  // replaces the reported counts and does not add to them.
  EXPECT_EQ(totals.reported_by_detector, (DetectorCounts{{"duplication", 1}}));
  // Going from no hash to 7 is no change, nor is 7 to 7; only 7 to 8 counts one.
  EXPECT_EQ(totals.config_changes, 0u);
  totals.apply(at(101, scan({}, 7)));
  EXPECT_EQ(totals.config_changes, 0u);
  totals.apply(at(102, scan({}, 8)));
  EXPECT_EQ(totals.config_changes, 1u);
  EXPECT_EQ(totals.last_config_hash, 8u);
  EXPECT_EQ(totals.scans_by_origin, (std::map<std::string, std::uint64_t>{{"gate", 2}, {"tool", 2}}));
  EXPECT_EQ(totals.scans, 4u);
  EXPECT_EQ(totals.scan_ms_total, 40u);
  EXPECT_EQ(totals.scan_loc_total, 120u);

  totals.apply(at(103, SearchEvent{0, 0, 0, 0, true, 300, 100}));
  totals.apply(at(103, SearchEvent{0, 0, 2, 0, false, 100, 300}));
  EXPECT_EQ(totals.est_context_bytes_saved, 200u);
  EXPECT_EQ(totals.first_searches, 1u);
  EXPECT_EQ(totals.searches_zero_hit, 1u);

  // Each outcome adds one under its verdict and detector, whatever its third field holds, so two
  // events give 2.
  totals.apply(at(104, OutcomeEvent{"cycles", "debt", 0, std::nullopt, std::nullopt}));
  totals.apply(at(104, OutcomeEvent{"cycles", "debt", 2, std::nullopt, std::nullopt}));
  EXPECT_EQ((totals.outcomes[{"debt", "cycles"}]), 2u);
  // A verdict taken back leaves the count; more than there is leaves none.
  totals.apply(at(104, OutcomeEvent{"cycles", "debt", 0, std::nullopt, 1}));
  EXPECT_EQ((totals.outcomes[{"debt", "cycles"}]), 1u);
  totals.apply(at(104, OutcomeEvent{"cycles", "debt", 0, std::nullopt, 5}));
  EXPECT_EQ((totals.outcomes[{"debt", "cycles"}]), 0u);

  totals.apply(at(105, AutoResolveEvent{{{"cycles", {1, 3600}}}, {}, std::nullopt}));
  totals.apply(at(105, AutoResolveEvent{{{"cycles", {1, 10}}}, {{"cycles", {1, 5}}}, std::nullopt}));
  // Counts and seconds are summed: 1 plus 1 is 2, and 3600 plus 10 is 3610; these events do not
  // change the scan count.
  EXPECT_EQ(totals.resolved_by_detector.at("cycles"), (Resolved{2, 3610}));
  EXPECT_EQ(totals.reintroduced_by_detector.at("cycles"), (Resolved{1, 5}));
  EXPECT_EQ(totals.scans, 4u);
  totals.apply(at(106, GateBlockEvent{}));
  EXPECT_EQ(totals.gate_blocks, 1u);
  // Where a gate session started counts nothing but its use.
  const Totals before = totals;
  // A gate session event changes only last_used, here to 107.
  totals.apply(at(107, GateSessionEvent{"session:s", std::string(40, 'a'), std::nullopt}));
  Totals want = before;
  want.last_used = 107;
  EXPECT_EQ(totals, want);
}

// A branch scanned again is remembered however its name sorts: the one forgotten to make room is
// the one scanned least recently.
TEST(Totals, TheBranchScannedLeastRecentlyIsForgottenFirst) {
  // Branches b00 to b63 are scanned at 100 to 163, filling the 64 places. b00 again at 1000 makes
  // it the newest, so "new" pushes out b01, last seen at 101, not b00.
  Totals totals;
  auto scan_on = [&](const std::string& branch, std::uint64_t ts, std::uint64_t hash) {
    totals.apply(Event{ts, "s", branch, scan({}, hash)});
  };
  for (int i = 0; i < 64; ++i) scan_on(fmt::format("b{:02}", i), 100 + i, 1);
  scan_on("b00", 1000, 1);
  scan_on("new", 1001, 1);
  EXPECT_EQ(totals.branch_config_hashes->size(), 64u);
  EXPECT_FALSE(totals.branch_config_hashes->contains("b01"));
  EXPECT_EQ(totals.branch_config_seen->at("b00"), 1000u);
  // b00 was kept, so its hash going from 1 to 2 counts one change.
  scan_on("b00", 1002, 2);
  EXPECT_EQ(totals.config_changes, 1u);
  // Forgotten: its next scan starts it again, changing nothing.
  scan_on("b01", 1003, 2);
  EXPECT_EQ(totals.config_changes, 1u);
  EXPECT_FALSE(totals.branch_config_hashes->contains("b02"));
}

// An outcome key is written as verdict, colon, detector; last_config_hash, left unset here, does
// not appear.
TEST(Totals, PrettyFileLayoutAndRoundTrip) {
  Totals totals;
  totals.first_used = 1;
  totals.outcomes[{"debt", "cycles"}] = 2;
  totals.resolved_by_detector["cycles"] = {1, 60};
  EXPECT_EQ(totals.to_pretty_json(),
            "{\n"
            "  \"first_used\": 1,\n"
            "  \"last_used\": 0,\n"
            "  \"scans\": 0,\n"
            "  \"searches\": 0,\n"
            "  \"first_searches\": 0,\n"
            "  \"searches_zero_hit\": 0,\n"
            "  \"outcomes\": {\n"
            "    \"debt:cycles\": 2\n"
            "  },\n"
            "  \"est_context_bytes_saved\": 0,\n"
            "  \"reported_by_detector\": {},\n"
            "  \"resolved_by_detector\": {\n"
            "    \"cycles\": {\n"
            "      \"count\": 1,\n"
            "      \"secs_total\": 60\n"
            "    }\n"
            "  },\n"
            "  \"reintroduced_by_detector\": {},\n"
            "  \"scans_by_origin\": {},\n"
            "  \"scan_ms_total\": 0,\n"
            "  \"scan_files_total\": 0,\n"
            "  \"scan_loc_total\": 0,\n"
            "  \"config_changes\": 0,\n"
            "  \"gate_blocks\": 0\n"
            "}");
  auto read = Totals::from_json(totals.to_pretty_json());
  ASSERT_TRUE(read) << read.error().chain();
  EXPECT_EQ(*read, totals);
}

// The hash is set so that its key is in the text and can be replaced by null.
TEST(Totals, ReaderRules) {
  Totals base;
  base.last_config_hash = 5;
  std::string text = base.to_pretty_json();
  // Replaces only the first match in the pretty text.
  auto with = [&](std::string_view find, std::string_view replace) {
    std::string changed = text;
    changed.replace(changed.find(find), find.size(), replace);
    return changed;
  };
  auto extra = Totals::from_json(with("\"scans\": 0", "\"note\": [1], \"scans\": 0"));
  EXPECT_TRUE(extra);
  auto nulled = Totals::from_json(with("\"last_config_hash\": 5", "\"last_config_hash\": null"));
  ASSERT_TRUE(nulled);
  EXPECT_FALSE(nulled->last_config_hash);
  // A key is split at its first colon, so "debt:a:b" is verdict debt and detector "a:b".
  auto colons = Totals::from_json(with("\"outcomes\": {}", "\"outcomes\": {\"debt:a:b\": 1}"));
  ASSERT_TRUE(colons);
  EXPECT_EQ((colons->outcomes.at({"debt", "a:b"})), 1u);
  auto no_colon = Totals::from_json(with("\"outcomes\": {}", "\"outcomes\": {\"debt\": 1}"));
  ASSERT_FALSE(no_colon);
  EXPECT_EQ(no_colon.error().message(), "invalid outcome key format: debt");
  // A missing field, a field given twice, a negative count and text after the object are each
  // rejected.
  EXPECT_FALSE(Totals::from_json(with(",\n  \"gate_blocks\": 0", "")));
  EXPECT_FALSE(Totals::from_json(with("\"scans\": 0", "\"scans\": 0, \"scans\": 0")));
  EXPECT_FALSE(Totals::from_json(with("\"scans\": 0", "\"scans\": -1")));
  EXPECT_FALSE(Totals::from_json(text + "x"));
}

}  // namespace
}  // namespace ravlet::metrics
