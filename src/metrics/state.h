#pragma once
// The metrics state of one command or agent server: the session, and per repository root the
// events waiting for a flush, this session's totals, the last recorded scan and the newest file
// snapshot. Whoever runs the session owns it and hands it to the scans and recorders.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "metrics/baselines.h"
#include "metrics/event.h"
#include "metrics/identity.h"
#include "metrics/totals.h"
#include "util/path_order.h"

namespace ravlet {
class ScanContext;
}

namespace ravlet::metrics {

// What a cached scan leaves for the background re-check to compare later files with.
struct PendingScan {
  std::optional<std::string> branch;
  std::uint64_t config_hash = 0;
  // Path relative to the root (the crawled path when not under it) to content hash.
  std::map<std::string, std::uint64_t, PathOrder> fingerprints;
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

// Safe to use from many threads: one mutex guards it all, held only for short pieces of work.
class MetricsState {
 public:
  MetricsState();

  void set_pending_scan(const std::string& root, PendingScan scan);
  // Leaves alone the events of a root whose store was last found switched off: they are written
  // once it is switched on again.
  std::vector<std::pair<std::string, std::vector<Event>>> take_pending_events();
  // The root's pending events, taken to be written with others.
  std::vector<Event> take_pending_events(const std::string& root);
  // Folds an event written to the log by its recorder into the session totals.
  void count_written_event(const std::string& root, const Event& event);
  // Puts events whose flush could not take the lock back in front of the queue. They were
  // counted in the session totals when first recorded and are not counted again.
  void restore_pending_events(const std::string& root, std::vector<Event> events);
  std::vector<RescanJob> take_rescan_jobs();
  void mark_rescanned(const std::string& root, std::uint64_t stamp);
  SessionTotals session_totals(const std::string& root) const;
  void record_event(const std::string& root, Event event);
  const std::string& session_id() const { return session_id_; }
  // The root's cached noisy-detector set, computed by `compute` under the state lock the first
  // time it is asked for.
  NoisyDetectors noisy_detectors(const std::string& root, const std::function<NoisyDetectors()>& compute);
  // The root's on/off switch as a call last found it in the configuration.
  void note_enabled(const std::string& root, bool enabled);

  // For the recorder and tests.
  std::optional<LastRecordedScan> last_scan(const std::string& root) const;
  std::optional<PendingScan> pending_scan(const std::string& root) const;
  void set_last_scan(const std::string& root, LastRecordedScan scan);

  // Held for a whole background re-check, so that two never run at once.
  std::mutex& recheck_mutex() { return recheck_mutex_; }

 private:
  struct RepoSession {
    Totals totals;
    std::optional<NoisyDetectors> noisy_detectors;
    std::optional<LastRecordedScan> last_scan;
    std::vector<Event> pending_events;
    std::optional<PendingScan> pending_scan;
    std::optional<bool> enabled;  // as last found; unknown until a call reads it
  };

  std::uint64_t started_unix_ = 0;
  std::string session_id_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, RepoSession> repos_;
  std::mutex recheck_mutex_;
};

// The switch of the context's configuration, read with the rest of it (the context's strict road,
// with its notices) at every ask, so that a switch saved while a server runs holds from its next
// call on; a configuration that cannot be loaded leaves metrics on.
bool metrics_enabled(MetricsState& state, const ScanContext& context);
std::uint64_t unix_now_secs();

// How much a scan read, as its event records it.
struct ScanSize {
  std::uint64_t files = 0;
  std::uint64_t source_lines = 0;
};

// An event of this session at `ts` on `branch` ("unbranched" when none).
Event session_event(const MetricsState& state, std::uint64_t ts, const std::optional<std::string>& branch,
                    EventData data);

// `findings`: the identity of every finding of the scan, before any limit or scope, hidden ones
// included. Gives the fixes the branch's ledger held before the scan; nothing where no ledger was
// read (the store switched off, no branch, the configuration set aside), which leaves the ledger
// as it was.
std::optional<HistoryMap> record_scan_metrics(MetricsState& state, const ScanContext& context,
                                              const IdentitiesByPillar& findings, ScanSize size,
                                              std::chrono::nanoseconds duration, std::optional<std::uint64_t> threshold,
                                              Origin origin);
// `shown`: the identities of the findings the block puts in front of the agent.
void record_gate_block(MetricsState& state, const ScanContext& context, std::optional<std::string> scope,
                       const IdentitiesByPillar& shown);
// `start`: the commit the session's work starts from in `repository` (none: the context's own).
// False when the store is switched off.
bool record_gate_session(MetricsState& state, const ScanContext& context, std::string scope, std::string start,
                         std::optional<std::string> repository);
std::vector<std::string> gate_block_fingerprints(const IdentitiesByPillar& identities);

}  // namespace ravlet::metrics
