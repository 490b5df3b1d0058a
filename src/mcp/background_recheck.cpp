/*
 * Runs the background re-check of repositories. auto_rescan_pending_repos takes the queued jobs
 * from the store under one lock and hands each to recheck. recheck tries cheap tests first and
 * returns early at the first one that fails: the recorded scan was quick, the root is still a
 * directory, some file was touched since the stamp, the contents differ from the baseline, and the
 * branch is unchanged. Only then does it run a full scan_path. Its report goes to
 * compare_and_save, which writes only while the branch baseline's `updated` still equals the job's
 * stamp. baseline_moved checks that stamp both before and after the scan.
 */
#include "mcp/background_recheck.h"

#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "analysis_cache/incremental_parse.h"
#include "config/hash.h"
#include "config/load.h"
#include "config/paths.h"
#include "crawl/crawl.h"
#include "diff/git.h"
#include "pipeline/pipeline.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/path_kind.h"
#include "platform/path_status.h"

namespace ravlet::mcp {
namespace {

using FileHashes = std::map<std::string, std::uint64_t, PathOrder>;

// A configuration that fails to load gives no excludes, so the crawl then skips nothing.
std::vector<std::string> config_excludes(const std::string& root) {
  Expected<Config> config = try_load_config(path_from_utf8(root));
  return config ? config->exclude : std::vector<std::string>{};
}

// Any crawled file modified in or after the second of `stamp`.
bool files_touched_since(const std::string& root, std::uint64_t stamp) {
  Expected<CrawlResult> crawled = crawl_sources(root, config_excludes(root));
  // A failed crawl counts as untouched, so the job ends here without a scan.
  if (!crawled) return false;
  for (const std::string& file : crawled->files) {
    std::optional<std::uint64_t> modified = platform::modified_unix_seconds(path_from_utf8(file));
    // The comparison is `>=` because both times are whole seconds: a file modified at 1700 with a
    // stamp of 1700 counts as touched.
    if (modified && *modified >= stamp) return true;
  }
  return false;
}


// The snapshot a cached scan would leave now; nothing when any step fails.
std::optional<PendingScan> snapshot_now(const std::string& root) {
  Expected<Config> config = try_load_config(path_from_utf8(root));
  if (!config) return std::nullopt;
  Expected<CrawlResult> crawled = crawl_sources(root, config->exclude);
  if (!crawled) return std::nullopt;
  Expected<std::vector<SourceFingerprint>> sources = fingerprint_sources(crawled->files);
  if (!sources) return std::nullopt;
  PendingScan scan;
  scan.branch = current_branch(root);
  scan.config_hash = config_hash(*config);
  for (const SourceFingerprint& source : *sources) {
    scan.fingerprints.insert_or_assign(snapshot_path(source.path, root), source.content_hash);
  }
  return scan;
}

// Another scan moved the baseline since the recording: the job is not ours to save any more.
bool baseline_moved(const RecheckStore& store, const RescanJob& job, const std::string& branch) {
  std::optional<std::uint64_t> updated = store.baseline_updated(job.root, branch);
  // With no recorded time, or one still equal to the job's stamp, this job still owns the
  // baseline.
  if (!updated || *updated == job.stamp) return false;
  store.mark_rescanned(job.root, platform::unix_seconds());
  return true;
}

void recheck(const RecheckStore& store, const RescanJob& job) {
  // Only scans that took at most kRecheckMaxScanMs (3000 ms) are redone in the background.
  if (job.ms > kRecheckMaxScanMs || platform::path_kind(job.root) != platform::PathKind::directory) return;
  if (!files_touched_since(job.root, job.stamp)) return;
  // A touch that left every content as it was needs no scan; without a baseline we cannot tell.
  if (job.baseline) {
    // If the snapshot fails, the job falls through to the full scan, since it cannot rule out a
    // change.
    if (std::optional<PendingScan> now = snapshot_now(job.root)) {
      if (!compare_file_snapshots(*job.baseline, *now).changed()) return;
    }
  }
  std::optional<std::string> branch = current_branch(job.root);
  // An unknown or switched branch skips the job; otherwise the findings would be compared with
  // another branch's baseline.
  if (!branch || *branch != job.branch) return;
  if (baseline_moved(store, job, *branch)) return;

  Expected<AnalysisReport> scanned = scan_path(job.root, job.threshold);
  if (!scanned) {
    platform::write_stderr(fmt::format("[ravlet metrics] auto-rescan {}: {}\n", job.root, scanned.error().chain()));
    return;
  }
  Expected<Json> report = scanned->to_json_value();
  if (!report) return;
  // Checked again because another scan may have saved a baseline while this one ran;
  // compare_and_save still tests the stamp itself.
  if (baseline_moved(store, job, *branch)) return;

  const std::uint64_t now = platform::unix_seconds();
  Expected<RecheckStore::Saved> saved = store.compare_and_save(job.root, *branch, job.stamp, *report, now);
  if (!saved) {
    platform::write_stderr(fmt::format("[ravlet metrics] saving fingerprints: {}\n", saved.error().chain()));
    return;
  }
  // written marks the root with the same `now` passed to the save, baseline_moved marks it with a
  // fresh time, and no_baseline leaves it unmarked.
  switch (*saved) {
    case RecheckStore::Saved::no_baseline: return;
    case RecheckStore::Saved::written: store.mark_rescanned(job.root, now); return;
    case RecheckStore::Saved::baseline_moved: store.mark_rescanned(job.root, platform::unix_seconds()); return;
  }
}

}  // namespace

std::vector<std::string> collect_snapshot_diff_keys(const FileHashes& first, const FileHashes& second,
                                                    SnapshotKeys mode) {
  std::vector<std::string> keys;
  for (const auto& [path, hash] : first) {
    // Keeps a key of `first` when its presence in `second` matches the mode. For example, with
    // first {a,b} and second {b}, absent_from_second gives [a] and present_in_second gives [b], in
    // PathOrder.
    if (second.contains(path) == (mode == SnapshotKeys::present_in_second)) keys.push_back(path);
  }
  return keys;
}

SnapshotDiff compare_file_snapshots(const PendingScan& old_scan, const PendingScan& new_scan) {
  // Only when all three match can the fingerprints be diffed one by one.
  if (old_scan.version == new_scan.version && old_scan.config_hash == new_scan.config_hash &&
      old_scan.branch == new_scan.branch) {
    FingerprintMap old_map(old_scan.fingerprints.begin(), old_scan.fingerprints.end());
    FingerprintMap new_map(new_scan.fingerprints.begin(), new_scan.fingerprints.end());
    FingerprintDiff diff = diff_fingerprints(old_map, new_map);
    return SnapshotDiff{std::move(diff.added), std::move(diff.modified), std::move(diff.deleted),
                        std::move(diff.unchanged)};
  }
  // Another configuration or branch can change any finding: every file counts as changed.
  return SnapshotDiff{
      .added = collect_snapshot_diff_keys(new_scan.fingerprints, old_scan.fingerprints, SnapshotKeys::absent_from_second),
      .modified = collect_snapshot_diff_keys(new_scan.fingerprints, old_scan.fingerprints, SnapshotKeys::present_in_second),
      .deleted = collect_snapshot_diff_keys(old_scan.fingerprints, new_scan.fingerprints, SnapshotKeys::absent_from_second),
      .unchanged = {},
  };
}

void auto_rescan_pending_repos(const RecheckStore& store) {
  // Runs never overlap, whoever starts them.
  static std::mutex recheck_lock;
  // The static mutex is shared by every call, so the store's jobs are taken and run by only one
  // call at a time.
  std::lock_guard lock(recheck_lock);
  // A failure inside recheck only returns from that job, so the remaining jobs still run.
  for (const RescanJob& job : store.take_rescan_jobs()) recheck(store, job);
}

}  // namespace ravlet::mcp
