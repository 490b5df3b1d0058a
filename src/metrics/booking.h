#pragma once
// Booking a scan: comparing its findings with its branch's ledger in last-scan.json and writing
// what that counted to the ledger and the event log as one step.

#include <cstdint>
#include <optional>
#include <string>

#include "metrics/baselines.h"
#include "metrics/event.h"
#include "metrics/identity.h"

namespace ravlet {
class ScanContext;
}

namespace ravlet::metrics {

class MetricsState;

// One scan to book on the context's branch.
struct ScanBooking {
  std::uint64_t now = 0;
  LedgerKey key;
  // The background re-check's: books only while the branch's entry is still the one stamped so.
  std::optional<std::uint64_t> expected;
  // What the scan records; the booking puts into it what it counted. An auto-resolve event that
  // counted nothing is not written.
  Event event;
};

// What a scan did to its branch's ledger.
struct BookedScan {
  Booking booking = Booking::counted;
  // The ledger was saved, and with it the booking.
  bool saved = false;
  // The entry `expected` named was replaced meanwhile: nothing was compared or written.
  bool moved = false;
  // The fixes the branch held before this scan, as `branch_fixes` reads them: a finding among them
  // that the scan finds again has come back. None where the booking did not get to read the ledger
  // (its lock not taken, the entry it expected replaced).
  std::optional<HistoryMap> earlier_history;
};

// Compares a scan's findings (every finding, those verdicts and accept texts hide included) with
// its branch's ledger and books what changed: under last-scan.lock the ledger is saved with the
// booking's event in it, then the event and the root's pending events are appended to the log.
// Whichever step a kill stops, the next booking (or value report) finds the ledger and the log
// agreeing, so each change is booked once. A scan that booked nothing still records its event.
BookedScan book_scan(MetricsState& state, const ScanContext& context, const IdentitiesByPillar& findings,
                     ScanBooking booking);

// The fixes the context's branch holds now, read without a lock: those its ledger remembers or, on
// a branch not scanned yet, those of the ledger of the branch it came from, which its first scan
// starts from. None without a branch.
HistoryMap branch_fixes(const ScanContext& context);

// Appends to the log the last booking its ledger holds, when the process that saved the ledger
// was killed before it could; touches no file when they agree.
void settle_last_booking(const std::string& root);

// The ledger key of a scan of the context's configuration with a duplication threshold override.
std::optional<LedgerKey> ledger_key(const ScanContext& context, std::optional<std::uint64_t> threshold);

}  // namespace ravlet::metrics
