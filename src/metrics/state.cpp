#include "metrics/state.h"

#include <fmt/format.h>

#include "config/hash.h"
#include "config/load.h"
#include "metrics/baselines.h"
#include "metrics/event_log.h"
#include "metrics/identity.h"
#include "metrics/store_dir.h"
#include "metrics/triage_store.h"
#include "platform/clock.h"
#include "platform/process_identity.h"
#include "scan_context/scan_context.h"

namespace ravlet::metrics {

std::uint64_t unix_now_secs() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

MetricsState::MetricsState()
    : started_unix_(unix_now_secs()),
      session_id_(fmt::format("{}-{}", platform::current_process_id(), started_unix_)) {}

void MetricsState::set_pending_scan(const std::string& root, PendingScan scan) {
  std::lock_guard lock(mutex_);
  repos_[root].pending_scan = std::move(scan);
}

std::vector<std::pair<std::string, std::vector<Event>>> MetricsState::take_pending_events() {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::string, std::vector<Event>>> out;
  for (auto& [root, session] : repos_) {
    if (session.pending_events.empty()) continue;
    out.emplace_back(root, std::move(session.pending_events));
    session.pending_events.clear();
  }
  return out;
}

std::vector<Event> MetricsState::take_pending_events(const std::string& root) {
  std::lock_guard lock(mutex_);
  auto it = repos_.find(root);
  if (it == repos_.end()) return {};
  return std::exchange(it->second.pending_events, {});
}

void MetricsState::count_written_event(const std::string& root, const Event& event) {
  std::lock_guard lock(mutex_);
  repos_[root].totals.apply(event);
}

void MetricsState::restore_pending_events(const std::string& root, std::vector<Event> events) {
  std::lock_guard lock(mutex_);
  std::vector<Event>& pending = repos_[root].pending_events;
  events.insert(events.end(), std::make_move_iterator(pending.begin()), std::make_move_iterator(pending.end()));
  pending = std::move(events);
}

std::vector<RescanJob> MetricsState::take_rescan_jobs() {
  std::lock_guard lock(mutex_);
  std::vector<RescanJob> jobs;
  for (const auto& [root, session] : repos_)
    if (session.last_scan) jobs.push_back(RescanJob{root, *session.last_scan});
  return jobs;
}

void MetricsState::mark_rescanned(const std::string& root, std::uint64_t stamp) {
  std::lock_guard lock(mutex_);
  auto it = repos_.find(root);
  if (it == repos_.end() || !it->second.last_scan) return;
  it->second.last_scan->stamp = stamp;
  it->second.last_scan->baseline = it->second.pending_scan;
}

SessionTotals MetricsState::session_totals(const std::string& root) const {
  std::lock_guard lock(mutex_);
  SessionTotals out{session_id_, started_unix_, {}};
  if (auto it = repos_.find(root); it != repos_.end()) out.totals = it->second.totals;
  return out;
}

void MetricsState::record_event(const std::string& root, Event event) {
  std::lock_guard lock(mutex_);
  RepoSession& session = repos_[root];
  session.totals.apply(event);
  session.pending_events.push_back(std::move(event));
}

NoisyDetectors MetricsState::noisy_detectors(const std::string& root,
                                             const std::function<NoisyDetectors()>& compute) {
  std::lock_guard lock(mutex_);
  RepoSession& session = repos_[root];
  if (!session.noisy_detectors) session.noisy_detectors = compute();
  return *session.noisy_detectors;
}

bool MetricsState::enabled(const std::string& root, const std::function<bool()>& compute) {
  std::lock_guard lock(mutex_);
  RepoSession& session = repos_[root];
  if (!session.enabled) session.enabled = compute();
  return *session.enabled;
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

bool metrics_enabled(MetricsState& state, const ScanContext& context) {
  return state.enabled(context.root(), [&] {
    Expected<const Config*> config = context.config().strict();
    return config ? (*config)->self_improvement.enabled : true;
  });
}

BookedScan book_scan(MetricsState& state, const std::string& root, const std::string& branch, std::uint64_t now,
                     const IdentitiesByPillar& findings, const LedgerKey& key, std::optional<std::uint64_t> expected,
                     const std::function<std::optional<Event>(const BranchDiff*)>& make_event) {
  BookedScan booked;
  auto queue_unbooked = [&] {
    if (std::optional<Event> event = make_event(nullptr)) state.record_event(root, std::move(*event));
  };
  auto ledger_lock = acquire_metrics_lock(root, "last-scan.lock");
  if (!ledger_lock) {
    print_metrics_error("saving fingerprints", ledger_lock.error());
    queue_unbooked();
    return booked;
  }
  BranchBaselines baselines = load_last_scan(root);
  std::optional<BranchEntry> entry = take_branch_entry(baselines, branch);
  if (expected && (!entry || entry->updated != *expected)) {
    booked.moved = true;
    return booked;
  }
  booked.booking = booking_for(entry, key);
  if (booked.booking == Booking::left) {
    queue_unbooked();
    return booked;
  }
  BranchDiff diff = compare_with_branch_entry(entry, findings, now, dismissed_fingerprints(root), booked.booking);
  std::optional<Event> event = make_event(&diff);

  auto log = LogWriter::open(root);
  if (!log) {
    // What cannot be written first is not booked: the ledger stays, and the next scan counts.
    print_metrics_error("acquiring flush lock", log.error());
    queue_unbooked();
    return booked;
  }
  std::vector<Event> pending = state.take_pending_events(root);
  std::vector<Event> batch = pending;
  if (event) batch.push_back(*event);
  if (Status appended = log->append(batch); !appended) {
    print_metrics_error("appending events", appended.error());
    log->close();
    state.restore_pending_events(root, std::move(pending));
    queue_unbooked();
    return booked;
  }
  if (event) state.count_written_event(root, *event);
  auto saved = save_last_scan(root, branch, std::move(diff.prints), std::move(diff.history), now, std::nullopt,
                              key.findings_config);
  if (!saved) print_metrics_error("saving fingerprints", saved.error());
  booked.saved = saved && *saved;
  log->close();
  ledger_lock->release();
  return booked;
}

std::optional<LedgerKey> ledger_key(const ScanContext& context, std::optional<std::uint64_t> threshold) {
  Expected<const Config*> loaded = context.config().strict();
  if (!loaded) return std::nullopt;
  const Config& config = **loaded;
  Config scanned = config;
  if (threshold) scanned.duplication.threshold = *threshold;
  return LedgerKey{findings_config_hash(scanned), threshold && *threshold != config.duplication.threshold};
}

void record_scan_metrics(MetricsState& state, const ScanContext& context, const IdentitiesByPillar& findings,
                         ScanSize size, std::chrono::nanoseconds duration, std::optional<std::uint64_t> threshold,
                         Origin origin) {
  if (!metrics_enabled(state, context)) return;
  const std::string& root = context.root();
  std::optional<std::uint64_t> hash;
  if (Expected<const Config*> config = context.config().strict()) hash = config_hash(**config);
  std::uint64_t now = unix_now_secs();
  std::uint64_t ms = duration.count() < 0 ? 0 : static_cast<std::uint64_t>(duration.count()) / 1'000'000;
  std::optional<std::string> branch = context.branch().get();

  auto make_event = [&](const BranchDiff* diff) -> std::optional<Event> {
    Event event;
    event.ts = now;
    event.session = state.session_id();
    event.branch = branch.value_or("unbranched");
    ScanEvent scan{ms, origin, count_by_detector(findings), {}, {}, size.files, size.source_lines, hash, {}};
    if (diff != nullptr) {
      scan.resolved = diff->resolved;
      scan.reintroduced = diff->reintroduced;
      if (!diff->fixed.empty()) scan.fixed = diff->fixed;
    }
    event.data = std::move(scan);
    return event;
  };
  // The built-in configuration finds other things than the project's: what it misses was not
  // fixed, and what it adds is not new, so the branch's ledger waits for the project's own.
  std::optional<LedgerKey> key = ledger_key(context, threshold);
  if (!branch || context.config().set_aside() || !key) {
    state.record_event(root, *make_event(nullptr));
    return;
  }
  BookedScan booked = book_scan(state, root, *branch, now, findings, *key, std::nullopt, make_event);
  // A scan that left the ledger as it was is not what the background re-check compares with.
  if (booked.booking == Booking::left) return;
  std::optional<PendingScan> baseline = state.pending_scan(root);
  state.set_last_scan(root, LastRecordedScan{threshold, *branch, std::move(baseline), now, ms});
}

namespace {

void record_on_branch(MetricsState& state, const ScanContext& context, std::uint64_t ts,
                      decltype(Event::data) data) {
  Event event;
  event.ts = ts;
  event.session = state.session_id();
  event.branch = context.branch().get().value_or("unbranched");
  event.data = std::move(data);
  state.record_event(context.root(), std::move(event));
}

}  // namespace

std::vector<std::string> gate_block_fingerprints(const IdentitiesByPillar& identities) {
  std::vector<std::string> prints;
  for (const auto& [pillar, list] : identities)
    for (const FindingIdentity& identity : list) prints.push_back(fingerprint_text(identity.fingerprint));
  return prints;
}

void record_gate_block(MetricsState& state, const ScanContext& context, std::optional<std::string> scope,
                       const IdentitiesByPillar& shown) {
  std::vector<std::string> prints = gate_block_fingerprints(shown);
  if (!metrics_enabled(state, context)) return;
  record_on_branch(state, context, unix_now_secs(), GateBlockEvent{std::move(scope), std::move(prints)});
}

bool record_gate_session(MetricsState& state, const ScanContext& context, std::string scope, std::string start,
                         std::optional<std::string> repository) {
  if (!metrics_enabled(state, context)) return false;
  record_on_branch(state, context, unix_now_secs(),
                   GateSessionEvent{std::move(scope), std::move(start), std::move(repository)});
  return true;
}

}  // namespace ravlet::metrics
