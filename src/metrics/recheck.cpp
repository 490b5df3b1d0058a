#include "metrics/recheck.h"

#include <mutex>

#include "config/hash.h"
#include "crawl/crawl.h"
#include "metrics/baselines.h"
#include "metrics/booking.h"
#include "metrics/event_log.h"
#include "metrics/store_dir.h"
#include "metrics/triage_store.h"
#include "platform/path_kind.h"
#include "platform/path_status.h"
#include "scan_context/scan_context.h"
#include "util/path_components.h"

namespace ravlet::metrics {
namespace {

bool touched_since(const std::vector<std::string>& files, std::uint64_t stamp) {
  for (const std::string& file : files) {
    auto modified = platform::modified_unix_seconds(file);
    if (modified && *modified >= stamp) return true;
  }
  return false;
}

// The snapshot of the files crawled for the touch test, fingerprinted as a scan's fingerprint
// stage does. Asks for the configuration again, as a fresh load would.
std::optional<PendingScan> fresh_snapshot(const ScanContext& context, const std::vector<std::string>& files) {
  Expected<const Config*> config = context.config().strict();
  if (!config) return std::nullopt;
  Expected<std::vector<SourceFingerprint>> sources = fingerprint_sources(files);
  if (!sources) return std::nullopt;
  PendingScan snapshot;
  snapshot.branch = context.branch().get();
  snapshot.config_hash = config_hash(**config);
  for (const SourceFingerprint& source : *sources) {
    snapshot.fingerprints[path_below_root(source.path, context.root())] = source.content_hash;
  }
  return snapshot;
}

bool baseline_moved(const std::string& root, const std::string& branch, std::uint64_t stamp) {
  BranchBaselines baselines = load_last_scan(root);
  auto it = baselines.branches.find(branch);
  return it != baselines.branches.end() && it->second.updated != stamp;
}

void recheck_one(MetricsState& state, const ScanEnvironment& environment, KeptBetweenScans* kept,
                 const RescanJob& job, const RescanFunction& rescan) {
  const std::string& root = job.root;
  const LastRecordedScan& recorded = job.last_scan;
  if (platform::path_kind(root) != platform::PathKind::directory || recorded.ms > RECHECK_MAX_SCAN_MS) return;

  const ScanContext context(root, environment, kept);
  // As a recorded scan: a set-aside configuration compares nothing with the baseline, and a store
  // switched off since books nothing.
  if (context.config().set_aside() || !metrics_enabled(state, context)) return;
  // One crawl serves the touch test and the content test: the configuration and so the
  // excludes are the same for both. Without a usable configuration nothing is excluded.
  const GlobSet no_excludes;
  const GlobSet& excludes = context.config().strict() ? context.config().load.globs->exclude : no_excludes;
  auto crawl = crawl_sources(root, excludes, context.walk_options());
  if (!crawl || !touched_since(crawl->files, recorded.stamp)) return;

  if (recorded.baseline) {
    if (auto snapshot = fresh_snapshot(context, crawl->files)) {
      if (!compare_file_snapshots(*recorded.baseline, *snapshot).changed()) return;
    }
  }

  auto branch = context.branch().get();
  if (!branch || *branch != recorded.branch) return;
  if (baseline_moved(root, *branch, recorded.stamp)) {
    state.mark_rescanned(root, unix_now_secs());
    return;
  }

  auto report = rescan(context, recorded.threshold);
  if (!report) {
    print_metrics_error(fmt::format("auto-rescan {}", root), report.error());
    return;
  }
  if (!*report) return;

  if (baseline_moved(root, *branch, recorded.stamp)) {
    state.mark_rescanned(root, unix_now_secs());
    return;
  }
  BranchBaselines baselines = load_last_scan(root);
  auto entry = take_branch_entry(baselines, *branch);
  if (!entry || entry->prints.empty()) return;
  std::optional<LedgerKey> key = ledger_key(context, recorded.threshold);
  if (!key) return;

  // An entry another build or configuration wrote meanwhile (an earlier version drops the version
  // of the entries it rewrites) is taken over as a recorded scan takes it over.
  std::uint64_t now = unix_now_secs();
  Event event = session_event(state, now, branch, AutoResolveEvent{});
  BookedScan booked = book_scan(state, context, **report, ScanBooking{now, *key, recorded.stamp, std::move(event)});
  if (booked.moved || booked.booking == Booking::left) {
    state.mark_rescanned(root, unix_now_secs());
    return;
  }
  // A save that failed is tried again at the next tick.
  if (booked.saved) state.mark_rescanned(root, now);
}

}  // namespace

std::vector<std::string> collect_snapshot_diff_keys(const FingerprintMap& first, const FingerprintMap& second,
                                                    SnapshotKeys mode) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : first) {
    bool present = second.contains(key);
    if (present == (mode == SnapshotKeys::present_in_second)) keys.push_back(key);
  }
  return keys;
}

FingerprintDiff compare_file_snapshots(const PendingScan& old_scan, const PendingScan& new_scan) {
  if (old_scan.version == new_scan.version && old_scan.config_hash == new_scan.config_hash &&
      old_scan.branch == new_scan.branch)
    return diff_fingerprints(old_scan.fingerprints, new_scan.fingerprints);
  FingerprintDiff diff;
  diff.added = collect_snapshot_diff_keys(new_scan.fingerprints, old_scan.fingerprints, SnapshotKeys::absent_from_second);
  diff.modified =
      collect_snapshot_diff_keys(new_scan.fingerprints, old_scan.fingerprints, SnapshotKeys::present_in_second);
  diff.deleted = collect_snapshot_diff_keys(old_scan.fingerprints, new_scan.fingerprints, SnapshotKeys::absent_from_second);
  return diff;
}

void auto_rescan_pending_repos(MetricsState& state, const ScanEnvironment& environment, KeptBetweenScans* kept,
                               const RescanFunction& rescan) {
  std::lock_guard lock(state.recheck_mutex());
  for (const RescanJob& job : state.take_rescan_jobs()) recheck_one(state, environment, kept, job, rescan);
}

void metrics_tick_task(MetricsState& state, const ScanEnvironment& environment, KeptBetweenScans* kept,
                       const RescanFunction& rescan) {
  auto_rescan_pending_repos(state, environment, kept, rescan);
  flush_metrics(state);
}

void final_metrics_flush_task(MetricsState& state) { flush_metrics(state); }

}  // namespace ravlet::metrics
