#include "metrics/booking.h"

#include <algorithm>

#include "metrics/event_log.h"
#include "metrics/state.h"
#include "scan_context/scan_context.h"
#include "store_fixture.h"

namespace ravlet::metrics {
namespace {

using testing::TempDir;

IdentitiesByPillar cycles(std::vector<FindingIdentity> found) {
  IdentitiesByPillar identities;
  for (Pillar pillar : kAllPillars) identities[pillar];
  identities[Pillar::cycles] = std::move(found);
  return identities;
}

BookedScan book(const TempDir& root, std::uint64_t now, std::vector<FindingIdentity> found) {
  MetricsState state;
  const ScanContext context(root.path(), ScanEnvironment{}, nullptr);
  const LedgerKey key = *ledger_key(context, std::nullopt);
  return book_scan(state, context, cycles(std::move(found)),
                   ScanBooking{now, key, std::nullopt, Event{now, "booking-test", "main", ScanEvent{}}});
}

std::size_t times_logged(const TempDir& root, const Event& event) {
  std::vector<Event> events = read_events(root.path());
  return static_cast<std::size_t>(std::count(events.begin(), events.end(), event));
}

// A process killed between the ledger and the log leaves the ledger holding a booking the log
// lacks. Whoever books next, or a value report, appends it, once, wherever the log has gone since;
// one older than the log keeps is left, since compaction may have dropped it.
TEST(Booking, TheLedgersLastBookingReachesTheLogOnce) {
  const std::string first_line = R"({"event":"gate_block","ts":1,"session":"1-1","branch":"main","fingerprints":[]})";
  struct Row {
    const char* name;
    bool logged;           // the killed writer appended its booking
    bool rewritten;        // the log was compacted since: its first line is gone
    bool older_than_kept;  // the booking is older than the log's retention
    std::size_t after;
  };
  const Row rows[] = {
      {"logged", true, false, false, 1},
      {"killed before the log", false, false, false, 1},
      {"logged, then the log rewritten", true, true, false, 1},
      {"killed before the log, then the log rewritten", false, true, false, 1},
      {"killed before the log, long ago", false, false, true, 0},
  };
  for (const Row& row : rows) {
    for (bool by_a_booking : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (by_a_booking ? ", then a booking" : ", then a report"));
      TempDir root;
      testing::make_git_repository(root.path(), "main");
      root.write(".ravlet/local-metrics/events.jsonl", first_line + "\n");
      const std::uint64_t now = row.older_than_kept ? 1000 : unix_now_secs();
      const FindingIdentity cycle = cycle_identity({"a", "b"});
      ASSERT_TRUE(book(root, now, {cycle}).saved);
      const std::optional<LedgerBooking> booked = load_last_scan(root.path()).booking;
      ASSERT_TRUE(booked);
      EXPECT_EQ(times_logged(root, booked->event), 1u);

      std::string log = testing::read_text(testing::metrics_path(root, "events.jsonl"));
      if (!row.logged) log.resize(booked->log_bytes);
      if (row.rewritten) log.erase(0, first_line.size() + 1);
      root.write(".ravlet/local-metrics/events.jsonl", log);
      if (by_a_booking) {
        book(root, unix_now_secs(), {});
      } else {
        settle_last_booking(root.path());
      }
      EXPECT_EQ(times_logged(root, booked->event), row.after);
      settle_last_booking(root.path());
      EXPECT_EQ(times_logged(root, booked->event), row.after);
    }
  }
}

// The fixes a scan counted, as its booking in the ledger holds them.
DetectorStats fixes_booked(const TempDir& root) {
  const std::optional<LedgerBooking> booked = load_last_scan(root.path()).booking;
  return booked ? std::get<ScanEvent>(booked->event.data).resolved : DetectorStats{};
}

// A finding that leaves main while another branch's history holds its fix is that fix arriving:
// within the history's 30 days it counts nothing, and is remembered as gone either way. A fix
// brought back on one branch is over for every branch.
TEST(Booking, AFixBookedOnAnotherBranchCountsOnceWithinItsWindow) {
  const std::uint64_t now = unix_now_secs();
  const FindingIdentity cycle = cycle_identity({"a", "b"});
  const std::string print = fingerprint_text(cycle.fingerprint);
  // A fix dated ahead of this clock is as far away as its date says: within the window it is taken
  // as made now, so that it holds for the window from here on; further ahead it holds nothing.
  constexpr std::uint64_t kYear = 365 * 86'400;
  struct Row {
    const char* name;
    std::uint64_t fixed_there;
    std::size_t counted;
    std::optional<std::uint64_t> there_after;  // the other branch's record after the booking
  };
  const Row rows[] = {
      {"fixed there a moment ago", now - 5, 0, now - 5},
      {"fixed there 30 days ago", now - HISTORY_RETENTION_SECS, 0, now - HISTORY_RETENTION_SECS},
      {"fixed there a second longer ago", now - HISTORY_RETENTION_SECS - 1, 1, now - HISTORY_RETENTION_SECS - 1},
      {"fixed there at a time ahead of this clock", now + 60, 0, now},
      {"fixed there 30 days ahead of this clock", now + HISTORY_RETENTION_SECS, 0, now},
      {"fixed there a second further ahead", now + HISTORY_RETENTION_SECS + 1, 1, std::nullopt},
      {"fixed there a year ahead of this clock", now + kYear, 1, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir root;
    testing::make_git_repository(root.path(), "main");
    ASSERT_TRUE(book(root, now - 10, {cycle}).saved);
    BranchBaselines ledger = load_last_scan(root.path());
    ledger.branches["other"].history[print] = ResolvedRecord{cycle.detector, row.fixed_there, std::nullopt};
    ASSERT_TRUE(save_last_scan(root.path(), ledger));

    ASSERT_TRUE(book(root, now, {}).saved);
    const DetectorStats fixed = fixes_booked(root);
    EXPECT_EQ(fixed.empty() ? 0 : fixed.at(cycle.detector.fmt()).count, row.counted);
    const BranchBaselines after = load_last_scan(root.path());
    EXPECT_TRUE(after.branches.at("main").history.contains(print));
    const HistoryMap& there = after.branches.at("other").history;
    EXPECT_EQ(there.contains(print) ? std::optional(there.at(print).resolved_ts) : std::nullopt, row.there_after);
  }

  // Fixed on main, brought back there: the fix the other branch held is gone with it, so the next
  // time the finding leaves it is a fix of its own.
  TempDir root;
  testing::make_git_repository(root.path(), "main");
  ASSERT_TRUE(book(root, now - 30, {cycle}).saved);
  ASSERT_TRUE(book(root, now - 20, {}).saved);
  BranchBaselines ledger = load_last_scan(root.path());
  ledger.branches["other"].history[print] = ResolvedRecord{cycle.detector, now - 20, std::nullopt};
  ASSERT_TRUE(save_last_scan(root.path(), ledger));
  ASSERT_TRUE(book(root, now - 10, {cycle}).saved);
  EXPECT_TRUE(load_last_scan(root.path()).branches.at("other").history.empty());
  ASSERT_TRUE(book(root, now, {}).saved);
  EXPECT_EQ(fixes_booked(root).at(cycle.detector.fmt()).count, 1u);
}

}  // namespace
}  // namespace ravlet::metrics
