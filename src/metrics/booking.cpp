#include "metrics/booking.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "config/hash.h"
#include "config/load.h"
#include "diff/git.h"
#include "metrics/event_log.h"
#include "metrics/state.h"
#include "metrics/store_dir.h"
#include "metrics/triage_store.h"
#include "scan_context/scan_context.h"

namespace ravlet::metrics {

namespace {

// An auto-resolve event that counted nothing says nothing; every scan counts as one.
bool says_something(const Event& event) {
  const auto* resolve = std::get_if<AutoResolveEvent>(&event.data);
  return resolve == nullptr || !resolve->resolved.empty() || !resolve->reintroduced.empty();
}

// The scan's event with what the comparison counted.
Event with_counts(Event event, const BranchDiff& diff) {
  auto put = [&](auto& data) {
    data.resolved = diff.resolved;
    data.reintroduced = diff.reintroduced;
    if (!diff.fixed.empty()) data.fixed = diff.fixed;
  };
  if (auto* scan = std::get_if<ScanEvent>(&event.data)) {
    put(*scan);
  } else if (auto* resolve = std::get_if<AutoResolveEvent>(&event.data)) {
    put(*resolve);
  }
  return event;
}

// Appends the booking the ledger was saved with when the log does not hold it yet: its writer
// was killed between the two. The caller holds last-scan.lock, and only its holders append
// bookings, so a booking found in the log without flush.lock is there. One not found may only
// have been hidden from that reading by a compaction that replaced the log between its reads, so
// it is looked for again under flush.lock, which compaction takes, before it is appended.
Status log_booking(const std::string& root, const std::optional<LedgerBooking>& booking, std::uint64_t now) {
  // Compaction may have dropped a booking this old, and whether it was written cannot be told.
  if (!booking || booking->event.ts + EVENT_RETENTION_SECS < now) return {};
  const LogMark since{booking->log_bytes, booking->log_tail};
  Expected<bool> held = event_log_holds(root, booking->event, since);
  if (!held) return std::move(held).error().context("appending events");
  if (*held) return {};
  auto log = LogWriter::open(root);
  if (!log) return std::move(log).error().context("acquiring flush lock");
  Status appended;
  held = event_log_holds(root, booking->event, since);
  if (!held) {
    appended = std::move(held).error();
  } else if (!*held) {
    appended = log->append({booking->event});
  }
  log->close();
  if (!appended) return std::move(appended).error().context("appending events");
  return {};
}

// The booked event (none when it says nothing) and the root's pending events, appended after the
// ledger that holds the booking was saved. A failure is printed: the next booking appends the
// booked event from the ledger, and the pending ones wait for the next flush.
void append_booked(MetricsState& state, const std::string& root, const std::optional<Event>& booked) {
  std::vector<Event> pending = state.take_pending_events(root);
  std::vector<Event> batch = pending;
  if (booked) batch.push_back(*booked);
  if (batch.empty()) return;
  auto log = LogWriter::open(root);
  if (!log) {
    print_metrics_error("acquiring flush lock", log.error());
    state.restore_pending_events(root, std::move(pending));
    return;
  }
  if (Status appended = log->append(batch); !appended) {
    print_metrics_error("appending events", appended.error());
    state.restore_pending_events(root, std::move(pending));
  }
  log->close();
}

// Git records no branch's origin. The ledger a branch's first ledger takes its ages from is the
// one of another branch whose last scan saw an ancestor of this HEAD, the nearest of them (the
// latest scanned among equals).
const BranchEntry* ledger_it_came_from(const BranchBaselines& ledger, const std::string& branch,
                                       const ScanContext& context, const std::optional<std::string>& head) {
  if (!head) return nullptr;
  // Each recorded commit is asked about once, however many ledgers were last scanned at it.
  std::map<std::string, bool> below_head;
  std::vector<std::string> heads;
  for (const auto& [name, other] : ledger.branches) {
    if (name == branch || !other.head) continue;
    auto [known, fresh] = below_head.try_emplace(*other.head, *other.head == *head);
    if (!fresh) continue;
    if (!known->second) {
      Expected<bool> is = is_ancestor_commit(context.root(), *other.head, *head, context.git_time());
      known->second = is && *is;
    }
    if (known->second) heads.push_back(*other.head);
  }
  if (heads.size() > 1) {
    // When Git cannot tell which are nearest, the latest scanned of them all is taken.
    if (Expected<std::vector<std::string>> nearest = independent_commits(context.root(), heads, context.git_time()))
      heads = std::move(*nearest);
  }
  const BranchEntry* chosen = nullptr;
  for (const auto& [name, other] : ledger.branches) {
    if (name == branch || !other.head || std::find(heads.begin(), heads.end(), *other.head) == heads.end()) continue;
    if (chosen == nullptr || other.updated > chosen->updated) chosen = &other;
  }
  return chosen;
}

// The findings whose fix another branch's history holds within its retention. A fix is one event
// of the code: when such a finding leaves this branch too, it is that fix arriving, whatever
// commits carry it (a merge, a rebase, a squash, a cherry-pick, the same edit made again). A fix
// brought back since is no longer held anywhere (`forget_fixes_brought_back`), so a finding fixed,
// brought back and fixed again is two fixes.
std::set<std::string> fixes_booked_elsewhere(const BranchBaselines& ledger, const std::string& branch,
                                             std::uint64_t now) {
  std::set<std::string> fixed;
  for (const auto& [name, other] : ledger.branches) {
    if (name == branch) continue;
    for (const auto& [print, record] : other.history)
      if (still_remembered(record, now)) fixed.insert(print);
  }
  return fixed;
}

// A finding that came back on one branch undoes its fix for every branch: the fix that other
// branches hold is over, so the finding leaving again is a fix of its own, and coming back on one
// of them with this change is the same return, not another.
void forget_fixes_brought_back(BranchBaselines& ledger, const std::string& branch, const std::vector<std::string>& back) {
  if (back.empty()) return;
  for (auto& [name, other] : ledger.branches) {
    if (name == branch) continue;
    for (const std::string& print : back) other.history.erase(print);
  }
}

// Where a branch's ledger starts: its own or, before its first scan, the ledger of the branch it
// came from, whose findings, ages and fixes it starts with.
struct LedgerStart {
  const BranchEntry* own = nullptr;
  const BranchEntry* came_from = nullptr;  // only without `own`
  const BranchEntry* entry() const { return own != nullptr ? own : came_from; }
};

LedgerStart ledger_start(const BranchBaselines& ledger, const std::string& branch, const ScanContext& context) {
  if (auto found = ledger.branches.find(branch); found != ledger.branches.end()) return {&found->second, nullptr};
  return {nullptr, ledger_it_came_from(ledger, branch, context, context.branch().commit())};
}

// The fixes a branch holds at `now`: the records its next scan compares with.
HistoryMap fixes_held(const LedgerStart& start, std::uint64_t now) {
  HistoryMap held;
  if (const BranchEntry* entry = start.entry()) {
    for (const auto& [print, record] : entry->history)
      if (still_remembered(record, now)) held.emplace(print, record);
  }
  return held;
}

// A fix dated ahead of this clock is taken as made now by the first booking that meets it, so that
// it is remembered for HISTORY_RETENTION_SECS from then on, however far ahead its clock ran; one
// dated further ahead than that is forgotten, as one that long ago is.
void date_fixes_ahead_now(BranchBaselines& ledger, std::uint64_t now) {
  for (auto& [name, entry] : ledger.branches) {
    for (auto record = entry.history.begin(); record != entry.history.end();) {
      if (record->second.resolved_ts > now && !still_remembered(record->second, now)) {
        record = entry.history.erase(record);
        continue;
      }
      record->second.resolved_ts = std::min(record->second.resolved_ts, now);
      ++record;
    }
  }
}

// The scan compared with where its branch's ledger starts. On the branch's first scan its findings
// keep their ages in the ledger it came from, and a fix held there that the scan finds again has
// come back; what it lacks of that ledger's findings is no fix.
BranchDiff compare_scan(const BranchBaselines& ledger, const std::string& branch, const LedgerStart& start,
                        const IdentitiesByPillar& findings, Comparison comparison, const LedgerKey& key) {
  if (start.own != nullptr) {
    if (comparison.booking == Booking::counted)
      comparison.fixed_elsewhere = fixes_booked_elsewhere(ledger, branch, comparison.now);
    return compare_with_ledger(start.own->prints, start.own->history, findings, comparison);
  }
  if (start.came_from == nullptr) return compare_with_ledger({}, {}, findings, comparison);
  // Kept under another build or configuration, that ledger tells no return from the tool's change.
  comparison.booking =
      booking_for(start.came_from, key) == Booking::counted ? Booking::branched : Booking::taken_over;
  return compare_with_ledger(start.came_from->prints, start.came_from->history, findings, comparison);
}

// Under last-scan.lock. An error leaves the ledger as it was and books nothing.
Expected<BookedScan> book_under_lock(MetricsState& state, const ScanContext& context, const std::string& branch,
                                     const IdentitiesByPillar& findings, const ScanBooking& booking) {
  const std::string& root = context.root();
  Expected<BranchBaselines> ledger = load_last_scan_for_update(root);
  if (!ledger) return std::move(ledger).error().context("saving fingerprints");
  // The ledger and the log agree before anything is compared.
  if (Status logged = log_booking(root, ledger->booking, booking.now); !logged) return std::move(logged).error();

  auto found = ledger->branches.find(branch);
  BookedScan booked;
  booked.moved = booking.expected && (found == ledger->branches.end() || found->second.updated != *booking.expected);
  if (booked.moved) return booked;
  date_fixes_ahead_now(*ledger, booking.now);
  const LedgerStart start = ledger_start(*ledger, branch, context);
  booked.earlier_history = fixes_held(start, booking.now);
  booked.booking = booking_for(start.own, booking.key);
  if (booked.booking == Booking::left) return booked;

  const std::optional<std::string> head = context.branch().commit();
  const Comparison comparison{.now = booking.now,
                              .booking = booked.booking,
                              .head = head,
                              .dismissed = dismissed_fingerprints(root),
                              .fixed_elsewhere = {}};
  BranchDiff diff = compare_scan(*ledger, branch, start, findings, comparison, booking.key);
  forget_fixes_brought_back(*ledger, branch, diff.back);
  std::optional<Event> event = with_counts(booking.event, diff);
  if (!says_something(*event)) event.reset();
  ledger->booking.reset();
  if (event) {
    Expected<LogMark> end = event_log_end(root);
    if (!end) return std::move(end).error().context("saving fingerprints");
    ledger->booking = LedgerBooking{*event, end->bytes, std::move(end->tail)};
  }
  ledger->branches[branch] = BranchEntry{booking.now,         std::move(diff.prints),        std::move(diff.history),
                                         baseline_version(), booking.key.findings_config, head};
  if (Status saved = save_last_scan(root, std::move(*ledger)); !saved)
    return std::move(saved).error().context("saving fingerprints");
  booked.saved = true;
  // Booked: the ledger holds the event, which the log takes now or at the next booking.
  if (event) state.count_written_event(root, *event);
  append_booked(state, root, event);
  return booked;
}

}  // namespace

BookedScan book_scan(MetricsState& state, const ScanContext& context, const IdentitiesByPillar& findings,
                     ScanBooking booking) {
  const std::string& root = context.root();
  const std::optional<std::string> branch = context.branch().get();
  Expected<BookedScan> booked = Error("no branch, no ledger");
  if (branch) {
    auto ledger_lock = acquire_metrics_lock(root, "last-scan.lock");
    booked = ledger_lock ? book_under_lock(state, context, *branch, findings, booking)
                         : Expected<BookedScan>(std::move(ledger_lock).error().context("saving fingerprints"));
    if (!booked) print_metrics_notice(booked.error().chain());
  }
  // A scan that booked nothing is still recorded, counting nothing.
  if ((!booked || booked->booking == Booking::left) && says_something(booking.event))
    state.record_event(root, std::move(booking.event));
  return booked ? *booked : BookedScan{};
}

HistoryMap branch_fixes(const ScanContext& context) {
  const std::optional<std::string> branch = context.branch().get();
  if (!branch) return {};
  const BranchBaselines ledger = load_last_scan(context.root());
  return fixes_held(ledger_start(ledger, *branch, context), unix_now_secs());
}

void settle_last_booking(const std::string& root) {
  // A store without a ledger has booked nothing.
  if (!platform::store_file_size(metrics_file_path(root, kLastScanFile))) return;
  auto ledger_lock = acquire_metrics_lock(root, "last-scan.lock");
  if (!ledger_lock) {
    print_metrics_error("saving fingerprints", ledger_lock.error());
    return;
  }
  if (Status logged = log_booking(root, load_last_scan(root).booking, unix_now_secs()); !logged)
    print_metrics_notice(logged.error().chain());
}

std::optional<LedgerKey> ledger_key(const ScanContext& context, std::optional<std::uint64_t> threshold) {
  Expected<const Config*> loaded = context.config().strict();
  if (!loaded) return std::nullopt;
  const Config& config = **loaded;
  Config scanned = config;
  if (threshold) scanned.duplication.threshold = *threshold;
  return LedgerKey{findings_config_hash(scanned), threshold && *threshold != config.duplication.threshold};
}

}  // namespace ravlet::metrics
