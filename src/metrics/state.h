#pragma once
// The process-wide metrics state: the session, and per repository root the events waiting for a
// flush, this session's totals, the last recorded scan and the newest file snapshot.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "metrics/event.h"
#include "metrics/identity.h"
#include "metrics/totals.h"

namespace ravlet::metrics {

struct PendingScan {
  std::optional<std::string> branch;
  std::uint64_t config_hash = 0;
  std::map<std::string, std::uint64_t> fingerprints;  // path relative to the root -> content hash
  std::uint32_t version = 1;
  friend bool operator==(const PendingScan&, const PendingScan&) = default;
};

struct LastRecordedScan {
  std::optional<std::uint64_t> threshold;
  std::string branch;
  std::optional<PendingScan> baseline;
  std::uint64_t stamp = 0;
  std::uint64_t ms = 0;
  friend bool operator==(const LastRecordedScan&, const LastRecordedScan&) = default;
};

struct RescanJob {
  std::string root;
  LastRecordedScan last_scan;
};

struct SessionTotals {
  std::string session_id;
  std::uint64_t started_unix = 0;
  Totals totals;
};

using NoisyDetectors = std::set<std::string>;

class MetricsState {
 public:
  static void set_pending_scan(const std::string& root, PendingScan scan);
  static std::vector<std::pair<std::string, std::vector<Event>>> take_pending_events();
  // Puts events whose flush could not take the lock back in front of the queue. They were
  // counted in the session totals when first recorded and are not counted again.
  static void restore_pending_events(const std::string& root, std::vector<Event> events);
  static std::vector<RescanJob> take_rescan_jobs();
  static void mark_rescanned(const std::string& root, std::uint64_t stamp);
  static SessionTotals session_totals(const std::string& root);
  static void record_event(const std::string& root, Event event);
  static std::string session_id();
  // The root's cached noisy-detector set, computed by `compute` under the state lock the first
  // time it is asked for.
  static NoisyDetectors noisy_detectors(const std::string& root, const std::function<NoisyDetectors()>& compute);

  // For the recorder and tests.
  static std::optional<LastRecordedScan> last_scan(const std::string& root);
  static std::optional<PendingScan> pending_scan(const std::string& root);
  static void set_last_scan(const std::string& root, LastRecordedScan scan);
};

bool metrics_enabled(const std::string& root);
std::uint64_t unix_now_secs();

// How much a scan read, as its event records it.
struct ScanSize {
  std::uint64_t files = 0;
  std::uint64_t source_lines = 0;
};

// `findings`: the identity of every finding of the scan, before any limit or scope.
void record_scan_metrics(const std::string& root, const IdentitiesByPillar& findings, ScanSize size,
                         std::chrono::nanoseconds duration, std::optional<std::uint64_t> threshold, Origin origin);
// `shown`: the identities of the findings the block puts in front of the agent.
void record_gate_block(const std::string& root, std::optional<std::string> scope, const IdentitiesByPillar& shown);
void record_auto_resolve_event(const std::string& root, std::uint64_t ts, DetectorStats resolved,
                               DetectorStats reintroduced);
std::vector<std::string> gate_block_fingerprints(const IdentitiesByPillar& identities);

}  // namespace ravlet::metrics
