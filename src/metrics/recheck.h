#pragma once
// The background re-check of repositories whose files changed since their last recorded scan,
// and the periodic and final tasks the server runs.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "analysis_cache/incremental_parse.h"
#include "metrics/state.h"
#include "util/error.h"

namespace ravlet {
struct ScanEnvironment;
class KeptBetweenScans;
}

namespace ravlet::metrics {

inline constexpr std::uint64_t RECHECK_MAX_SCAN_MS = 3000;

// Scans the context's root again with a duplication threshold override and returns every
// finding's identity. An error is a failed scan (printed); nothing means the report holds what the
// metrics files cannot (skipped silently). The server passes its full agent scan.
using RescanFunction = std::function<Expected<std::optional<IdentitiesByPillar>>(const ScanContext& context,
                                                                                 std::optional<std::uint64_t>)>;

enum class SnapshotKeys { absent_from_second, present_in_second };

// Same version, configuration hash and branch: the content diff of the two snapshots;
// otherwise every file counts as changed.
FingerprintDiff compare_file_snapshots(const PendingScan& old_scan, const PendingScan& new_scan);
std::vector<std::string> collect_snapshot_diff_keys(const FingerprintMap& first, const FingerprintMap& second,
                                                    SnapshotKeys mode);

// Each root gets a scan context of its own, built from `environment` and handed what the
// server keeps between scans (`kept`, may be none).
void auto_rescan_pending_repos(MetricsState& state, const ScanEnvironment& environment, KeptBetweenScans* kept,
                               const RescanFunction& rescan);
// Every 30 seconds while the server runs: the re-check, then a flush.
void metrics_tick_task(MetricsState& state, const ScanEnvironment& environment, KeptBetweenScans* kept,
                       const RescanFunction& rescan);
// Once at shutdown.
void final_metrics_flush_task(MetricsState& state);

}  // namespace ravlet::metrics
