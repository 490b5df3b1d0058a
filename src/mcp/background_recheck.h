#pragma once
// The background re-check that the server's tick runs: for each repository whose last recorded
// scan was quick, find out cheaply whether its sources changed, and if so scan it again and let
// the metrics store compare the findings with the branch baseline.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "mcp/rpc.h"
#include "pipeline/pending_scan.h"
#include "util/error.h"

namespace ravlet::mcp {

inline constexpr std::uint64_t kRecheckMaxScanMs = 3000;

// A copy of one repository's last recorded scan.
struct RescanJob {
  std::string root;
  std::optional<std::uint64_t> threshold;
  std::string branch;
  std::optional<PendingScan> baseline;
  std::uint64_t stamp = 0;  // UNIX seconds: when recorded, also the baseline's `updated`
  std::uint64_t ms = 0;
};

struct SnapshotDiff {
  std::vector<std::string> added;
  std::vector<std::string> modified;
  std::vector<std::string> deleted;
  std::vector<std::string> unchanged;
  bool changed() const { return !added.empty() || !modified.empty() || !deleted.empty(); }
};

// Same version, configuration and branch: a plain comparison; otherwise every file counts as changed.
SnapshotDiff compare_file_snapshots(const PendingScan& old_scan, const PendingScan& new_scan);

enum class SnapshotKeys { absent_from_second, present_in_second };
std::vector<std::string> collect_snapshot_diff_keys(const std::map<std::string, std::uint64_t, PathOrder>& first,
                                                    const std::map<std::string, std::uint64_t, PathOrder>& second,
                                                    SnapshotKeys mode);

// What the metrics store does for the re-check.
struct RecheckStore {
  enum class Saved { no_baseline, written, baseline_moved };
  std::function<std::vector<RescanJob>()> take_rescan_jobs;
  std::function<void(const std::string& root, std::uint64_t stamp)> mark_rescanned;
  // The `updated` time of the branch's entry in last-scan.json; nothing when it has none.
  std::function<std::optional<std::uint64_t>(const std::string& root, const std::string& branch)> baseline_updated;
  // Compares the report's findings with the branch's saved prints and saves them when the
  // entry's `updated` still equals `stamp`, recording resolved and reintroduced findings.
  std::function<Expected<Saved>(const std::string& root, const std::string& branch, std::uint64_t stamp,
                                const Json& report, std::uint64_t now)>
      compare_and_save;
};

// Never fails; prints its own problems to standard error.
void auto_rescan_pending_repos(const RecheckStore& store);

}  // namespace ravlet::mcp
