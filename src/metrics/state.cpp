/*
 * Keeps the per-root session bookkeeping of `MetricsState`, and turns scans, gate blocks and gate
 * sessions into events. Every member takes the one state mutex. The recorders ask
 * `metrics_enabled` first, and that call also notes the switch on the root, which is what lets
 * `take_pending_events` hold a switched-off root's events back. `record_event` folds an event into
 * the totals at the moment it queues it. For a scan, `record_scan_metrics` books it into the
 * ledger and, unless the ledger was left as it was, copies the root's newest snapshot into
 * `last_scan` as the baseline the background re-check compares with.
 */
#include "metrics/state.h"

#include <fmt/format.h>

#include "config/hash.h"
#include "config/load.h"
#include "metrics/booking.h"
#include "metrics/identity.h"
#include "platform/clock.h"
#include "platform/process_identity.h"
#include "scan_context/scan_context.h"

namespace ravlet::metrics {

// A clock set before the epoch gives 0 rather than wrapping around.
std::uint64_t unix_now_secs() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// The session id is the process id and the start second: process 4120 started at second 1000 gives
// "4120-1000".
MetricsState::MetricsState()
    : started_unix_(unix_now_secs()),
      session_id_(fmt::format("{}-{}", platform::current_process_id(), started_unix_)) {}

// This only replaces the root's newest snapshot. It becomes a baseline once `set_last_scan` or
// `mark_rescanned` copies it.
void MetricsState::set_pending_scan(const std::string& root, PendingScan scan) {
  std::lock_guard lock(mutex_);
  repos_[root].pending_scan = std::move(scan);
}

std::vector<std::pair<std::string, std::vector<Event>>> MetricsState::take_pending_events() {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::string, std::vector<Event>>> out;
  for (auto& [root, session] : repos_) {
    // `enabled == false` holds only for a switch read as off. A root whose switch is still unknown
    // (nullopt) has its events flushed.
    if (session.pending_events.empty() || session.enabled == false) continue;
    out.emplace_back(root, std::move(session.pending_events));
    // Clearing after the move leaves the queue in a known empty state.
    session.pending_events.clear();
  }
  return out;
}

// Unlike the all-roots overload, this ignores the switch. An unknown root gives an empty list and
// adds no entry.
std::vector<Event> MetricsState::take_pending_events(const std::string& root) {
  std::lock_guard lock(mutex_);
  auto it = repos_.find(root);
  if (it == repos_.end()) return {};
  return std::exchange(it->second.pending_events, {});
}

// The event only counts toward the totals; it is not queued, because its recorder already wrote
// it.
void MetricsState::count_written_event(const std::string& root, const Event& event) {
  std::lock_guard lock(mutex_);
  repos_[root].totals.apply(event);
}

// Restored events go before those recorded since they were taken, keeping log order: restored [a,
// b] with pending [c] becomes [a, b, c].
void MetricsState::restore_pending_events(const std::string& root, std::vector<Event> events) {
  std::lock_guard lock(mutex_);
  std::vector<Event>& pending = repos_[root].pending_events;
  events.insert(events.end(), std::make_move_iterator(pending.begin()), std::make_move_iterator(pending.end()));
  pending = std::move(events);
}

// Copies every root that has a recorded scan and leaves the state as it was, so the re-check works
// on copies without holding the state lock.
std::vector<RescanJob> MetricsState::take_rescan_jobs() {
  std::lock_guard lock(mutex_);
  std::vector<RescanJob> jobs;
  for (const auto& [root, session] : repos_)
    if (session.last_scan) jobs.push_back(RescanJob{root, *session.last_scan});
  return jobs;
}

// Roots with no recorded scan are ignored. Moving the stamp and taking the newest snapshot as the
// baseline makes the next re-check measure changes from this point.
void MetricsState::mark_rescanned(const std::string& root, std::uint64_t stamp) {
  std::lock_guard lock(mutex_);
  auto it = repos_.find(root);
  if (it == repos_.end() || !it->second.last_scan) return;
  it->second.last_scan->stamp = stamp;
  it->second.last_scan->baseline = it->second.pending_scan;
}

// For a root with no entry, this still gives the session's id and start, with empty totals.
SessionTotals MetricsState::session_totals(const std::string& root) const {
  std::lock_guard lock(mutex_);
  SessionTotals out{session_id_, started_unix_, {}};
  if (auto it = repos_.find(root); it != repos_.end()) out.totals = it->second.totals;
  return out;
}

// Counting at record time is why `restore_pending_events` must not count again.
void MetricsState::record_event(const std::string& root, Event event) {
  std::lock_guard lock(mutex_);
  RepoSession& session = repos_[root];
  session.totals.apply(event);
  session.pending_events.push_back(std::move(event));
}

// `compute` runs while `mutex_` is held, so it must not call back into this state; `std::mutex`
// does not allow the same thread to lock it twice.
NoisyDetectors MetricsState::noisy_detectors(const std::string& root,
                                             const std::function<NoisyDetectors()>& compute) {
  std::lock_guard lock(mutex_);
  RepoSession& session = repos_[root];
  if (!session.noisy_detectors) session.noisy_detectors = compute();
  return *session.noisy_detectors;
}

void MetricsState::note_enabled(const std::string& root, bool enabled) {
  std::lock_guard lock(mutex_);
  repos_[root].enabled = enabled;
}

std::optional<LastRecordedScan> MetricsState::last_scan(const std::string& root) const {
  std::lock_guard lock(mutex_);
  auto it = repos_.find(root);
  return it == repos_.end() ? std::nullopt : it->second.last_scan;
}

std::optional<PendingScan> MetricsState::pending_scan(const std::string& root) const {
  std::lock_guard lock(mutex_);
  auto it = repos_.find(root);
  return it == repos_.end() ? std::nullopt : it->second.pending_scan;
}

void MetricsState::set_last_scan(const std::string& root, LastRecordedScan scan) {
  std::lock_guard lock(mutex_);
  repos_[root].last_scan = std::move(scan);
}

// A configuration that fails the strict load counts as on, and that value is noted too.
bool metrics_enabled(MetricsState& state, const ScanContext& context) {
  Expected<const Config*> config = context.config().strict();
  const bool enabled = config ? (*config)->self_improvement.enabled : true;
  state.note_enabled(context.root(), enabled);
  return enabled;
}

Event session_event(const MetricsState& state, std::uint64_t ts, const std::optional<std::string>& branch,
                    EventData data) {
  return Event{ts, state.session_id(), branch.value_or("unbranched"), std::move(data)};
}

std::optional<HistoryMap> record_scan_metrics(MetricsState& state, const ScanContext& context,
                                              const IdentitiesByPillar& findings, ScanSize size,
                                              std::chrono::nanoseconds duration, std::optional<std::uint64_t> threshold,
                                              Origin origin) {
  // A switched-off store records no event at all and gives nothing.
  if (!metrics_enabled(state, context)) return std::nullopt;
  const std::string& root = context.root();
  std::optional<std::uint64_t> hash;
  // Without a strictly loaded configuration, the event carries no configuration hash.
  if (Expected<const Config*> config = context.config().strict()) hash = config_hash(**config);
  std::uint64_t now = unix_now_secs();
  // Converts nanoseconds to whole milliseconds and clamps negatives to 0. For example,
  // 2'500'000'000 ns gives 2500 ms, under the 3000 ms limit beyond which the re-check skips a
  // root.
  std::uint64_t ms = duration.count() < 0 ? 0 : static_cast<std::uint64_t>(duration.count()) / 1'000'000;
  std::optional<std::string> branch = context.branch().get();
  Event event = session_event(state, now, branch,
                              ScanEvent{.ms = ms,
                                        .origin = origin,
                                        .reported = count_by_detector(findings),
                                        // The booking fills in what it counted.
                                        .resolved = {},
                                        .reintroduced = {},
                                        .files = size.files,
                                        .loc = size.source_lines,
                                        .config_hash = hash,
                                        .fixed = std::nullopt});
  // The built-in configuration finds other things than the project's: what it misses was not
  // fixed, and what it adds is not new, so the branch's ledger waits for the project's own.
  std::optional<LedgerKey> key = ledger_key(context, threshold);
  // The event is still queued here, but no ledger is booked and `last_scan` keeps its earlier
  // value.
  if (!branch || context.config().set_aside() || !key) {
    state.record_event(root, std::move(event));
    return std::nullopt;
  }
  BookedScan booked = book_scan(state, context, findings, ScanBooking{now, *key, std::nullopt, std::move(event)});
  // A scan that left the ledger as it was is not what the background re-check compares with.
  if (booked.booking == Booking::left) return std::move(booked.earlier_history);
  // This is the snapshot as it stands now, possibly none. `*branch` is safe because a missing
  // branch returned above.
  std::optional<PendingScan> baseline = state.pending_scan(root);
  state.set_last_scan(root, LastRecordedScan{threshold, *branch, std::move(baseline), now, ms});
  return std::move(booked.earlier_history);
}

namespace {

void record_on_branch(MetricsState& state, const ScanContext& context, std::uint64_t ts, EventData data) {
  state.record_event(context.root(), session_event(state, ts, context.branch().get(), std::move(data)));
}

}  // namespace

// Flattens every pillar's identities into one list of fingerprint texts, pillar by pillar.
std::vector<std::string> gate_block_fingerprints(const IdentitiesByPillar& identities) {
  std::vector<std::string> prints;
  for (const auto& [pillar, list] : identities)
    for (const FindingIdentity& identity : list) prints.push_back(fingerprint_text(identity.fingerprint));
  return prints;
}

void record_gate_block(MetricsState& state, const ScanContext& context, std::optional<std::string> scope,
                       const IdentitiesByPillar& shown) {
  std::vector<std::string> prints = gate_block_fingerprints(shown);
  // A switched-off store records no block.
  if (!metrics_enabled(state, context)) return;
  record_on_branch(state, context, unix_now_secs(), GateBlockEvent{std::move(scope), std::move(prints)});
}

// Returns false, recording nothing, when the store is switched off.
bool record_gate_session(MetricsState& state, const ScanContext& context, std::string scope, std::string start,
                         std::optional<std::string> repository) {
  if (!metrics_enabled(state, context)) return false;
  record_on_branch(state, context, unix_now_secs(),
                   GateSessionEvent{std::move(scope), std::move(start), std::move(repository)});
  return true;
}

}  // namespace ravlet::metrics
