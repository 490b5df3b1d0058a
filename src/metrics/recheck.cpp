#include "metrics/recheck.h"

#include <mutex>

#include <nlohmann/json.hpp>
#include <tbb/parallel_for.h>

#include "config/hash.h"
#include "config/load.h"
#include "crawl/crawl.h"
#include "diff/git.h"
#include "metrics/baselines.h"
#include "metrics/event_log.h"
#include "metrics/store_dir.h"
#include "metrics/triage.h"
#include "platform/path_kind.h"
#include "platform/path_status.h"
#include "spine/parser/parse_driver.h"
#include "spine/parser/source_file.h"
#include "util/filesystem_path.h"
#include "util/path_components.h"

namespace ravlet::metrics {
namespace {

std::mutex& recheck_mutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

std::vector<std::string> config_excludes(const std::string& root) {
  auto config = try_load_config(path_from_utf8(root));
  return config ? config->exclude : std::vector<std::string>{};
}

bool touched_since(const std::vector<std::string>& files, std::uint64_t stamp) {
  for (const std::string& file : files) {
    auto modified = platform::modified_unix_seconds(file);
    if (modified && *modified >= stamp) return true;
  }
  return false;
}

std::optional<PendingScan> fresh_snapshot(const std::string& root) {
  auto config = try_load_config(path_from_utf8(root));
  if (!config) return std::nullopt;
  auto crawl = crawl_sources(root, config->exclude);
  if (!crawl) return std::nullopt;
  const std::vector<std::string>& files = crawl->files;
  std::vector<std::optional<std::uint64_t>> hashes(files.size());
  tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t index) {
    auto text = read_source_text(files[index]);
    if (text) hashes[index] = content_hash(*text);
  });
  PendingScan snapshot;
  snapshot.branch = current_branch(root);
  snapshot.config_hash = config_hash(*config);
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!hashes[i]) return std::nullopt;
    snapshot.fingerprints[path_below_root(files[i], root)] = *hashes[i];
  }
  return snapshot;
}

bool baseline_moved(const std::string& root, const std::string& branch, std::uint64_t stamp) {
  BranchBaselines baselines = load_last_scan(root);
  auto it = baselines.branches.find(branch);
  return it != baselines.branches.end() && it->second.updated != stamp;
}

void recheck_one(const RescanJob& job, const RescanFunction& rescan) {
  const std::string& root = job.root;
  const LastRecordedScan& recorded = job.last_scan;
  if (platform::path_kind(root) != platform::PathKind::directory || recorded.ms > RECHECK_MAX_SCAN_MS) return;

  auto crawl = crawl_sources(root, config_excludes(root));
  if (!crawl || !touched_since(crawl->files, recorded.stamp)) return;

  if (recorded.baseline) {
    if (auto snapshot = fresh_snapshot(root)) {
      if (!compare_file_snapshots(*recorded.baseline, *snapshot).changed()) return;
    }
  }

  auto branch = current_branch(root);
  if (!branch || *branch != recorded.branch) return;
  if (baseline_moved(root, *branch, recorded.stamp)) {
    MetricsState::mark_rescanned(root, unix_now_secs());
    return;
  }

  auto report = rescan(root, recorded.threshold);
  if (!report) {
    print_metrics_error(fmt::format("auto-rescan {}", root), report.error());
    return;
  }
  if (!*report) return;

  if (baseline_moved(root, *branch, recorded.stamp)) {
    MetricsState::mark_rescanned(root, unix_now_secs());
    return;
  }
  BranchBaselines baselines = load_last_scan(root);
  auto entry = take_branch_entry(baselines, *branch);
  if (!entry || entry->prints.empty()) return;

  IdentitiesByPillar identities = finding_identities_by_pillar(**report);
  HistoryMap history = previous_branch_history(root, *branch);
  TriagedSet triaged = triaged_fingerprints(root);
  std::uint64_t now = unix_now_secs();
  BranchDiff diff = diff_branch_fingerprints(entry->prints, identities, history, now, triaged);
  auto saved = save_last_scan_locked(root, *branch, recorded.stamp, diff.prints, diff.history, now);
  if (!saved) {
    print_metrics_error("saving fingerprints", saved.error());
    return;
  }
  if (!*saved) {
    MetricsState::mark_rescanned(root, unix_now_secs());
    return;
  }
  MetricsState::mark_rescanned(root, now);
  if (!diff.resolved.empty() || !diff.reintroduced.empty())
    record_auto_resolve_event(root, now, std::move(diff.resolved), std::move(diff.reintroduced));
}

}  // namespace

std::vector<std::string> collect_snapshot_diff_keys(const std::map<std::string, std::uint64_t>& first,
                                                    const std::map<std::string, std::uint64_t>& second,
                                                    SnapshotKeys mode) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : first) {
    bool present = second.contains(key);
    if (present == (mode == SnapshotKeys::present_in_second)) keys.push_back(key);
  }
  return keys;
}

FileDiff diff_fingerprints(const std::map<std::string, std::uint64_t>& old_prints,
                           const std::map<std::string, std::uint64_t>& new_prints) {
  FileDiff diff;
  for (const auto& [path, print] : new_prints) {
    auto old = old_prints.find(path);
    if (old == old_prints.end()) diff.added.push_back(path);
    else if (old->second != print) diff.modified.push_back(path);
    else diff.unchanged.push_back(path);
  }
  diff.deleted = collect_snapshot_diff_keys(old_prints, new_prints, SnapshotKeys::absent_from_second);
  return diff;
}

FileDiff compare_file_snapshots(const PendingScan& old_scan, const PendingScan& new_scan) {
  if (old_scan.version == new_scan.version && old_scan.config_hash == new_scan.config_hash &&
      old_scan.branch == new_scan.branch)
    return diff_fingerprints(old_scan.fingerprints, new_scan.fingerprints);
  FileDiff diff;
  diff.added = collect_snapshot_diff_keys(new_scan.fingerprints, old_scan.fingerprints, SnapshotKeys::absent_from_second);
  diff.modified =
      collect_snapshot_diff_keys(new_scan.fingerprints, old_scan.fingerprints, SnapshotKeys::present_in_second);
  diff.deleted = collect_snapshot_diff_keys(old_scan.fingerprints, new_scan.fingerprints, SnapshotKeys::absent_from_second);
  return diff;
}

void auto_rescan_pending_repos(const RescanFunction& rescan) {
  std::lock_guard lock(recheck_mutex());
  for (const RescanJob& job : MetricsState::take_rescan_jobs()) recheck_one(job, rescan);
}

void metrics_tick_task(const RescanFunction& rescan) {
  auto_rescan_pending_repos(rescan);
  flush_metrics();
}

void final_metrics_flush_task() { flush_metrics(); }

}  // namespace ravlet::metrics
