#pragma once
// The background re-check of repositories whose files changed since their last recorded scan,
// and the periodic and final tasks the server runs.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "metrics/state.h"
#include "util/error.h"

namespace ravlet::metrics {

inline constexpr std::uint64_t RECHECK_MAX_SCAN_MS = 3000;

// Scans a root again with a duplication threshold override and returns every finding's identity.
// An error is a failed scan (printed); nothing means the report holds what the metrics files
// cannot (skipped silently). The server passes its full agent scan.
using RescanFunction =
    std::function<Expected<std::optional<IdentitiesByPillar>>(const std::string& root, std::optional<std::uint64_t>)>;

struct FileDiff {
  std::vector<std::string> added, modified, deleted, unchanged;
  bool changed() const { return !added.empty() || !modified.empty() || !deleted.empty(); }
};

enum class SnapshotKeys { absent_from_second, present_in_second };

FileDiff compare_file_snapshots(const PendingScan& old_scan, const PendingScan& new_scan);
std::vector<std::string> collect_snapshot_diff_keys(const std::map<std::string, std::uint64_t>& first,
                                                    const std::map<std::string, std::uint64_t>& second,
                                                    SnapshotKeys mode);
FileDiff diff_fingerprints(const std::map<std::string, std::uint64_t>& old_prints,
                           const std::map<std::string, std::uint64_t>& new_prints);

void auto_rescan_pending_repos(const RescanFunction& rescan);
// Every 30 seconds while the server runs: the re-check, then a flush.
void metrics_tick_task(const RescanFunction& rescan);
// Once at shutdown.
void final_metrics_flush_task();

}  // namespace ravlet::metrics
