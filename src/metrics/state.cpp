#include "metrics/state.h"

#include <mutex>
#include <unordered_map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "config/hash.h"
#include "config/load.h"
#include "diff/git.h"
#include "metrics/baselines.h"
#include "metrics/json_text.h"
#include "metrics/store_dir.h"
#include "metrics/triage.h"
#include "platform/clock.h"
#include "platform/process_identity.h"
#include "util/filesystem_path.h"

namespace ravlet::metrics {
namespace {

struct RepoSession {
  Totals totals;
  std::optional<NoisyDetectors> noisy_detectors;
  std::optional<LastRecordedScan> last_scan;
  std::vector<Event> pending_events;
  std::optional<PendingScan> pending_scan;
  std::optional<bool> enabled;
};

struct StateData {
  std::string session_id;
  std::uint64_t started_unix = 0;
  std::unordered_map<std::string, RepoSession> repos;
};

// Created on first use and never destroyed: tasks may still record while the process exits.
StateData& state_data() {
  static StateData* data = [] {
    auto* created = new StateData;
    created->started_unix = unix_now_secs();
    created->session_id = fmt::format("{}-{}", platform::current_process_id(), created->started_unix);
    return created;
  }();
  return *data;
}

std::mutex& state_mutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

std::string branch_or_unbranched(const std::string& root) {
  return current_branch(root).value_or("unbranched");
}

std::uint64_t meta_count(const nlohmann::json& report, const char* key) {
  if (!report.is_object()) return 0;
  auto meta = report.find("meta");
  if (meta == report.end() || !meta->is_object()) return 0;
  auto value = meta->find(key);
  if (value == meta->end()) return 0;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  return 0;
}

}  // namespace

std::uint64_t unix_now_secs() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

void MetricsState::set_pending_scan(const std::string& root, PendingScan scan) {
  std::lock_guard lock(state_mutex());
  state_data().repos[root].pending_scan = std::move(scan);
}

std::vector<std::pair<std::string, std::vector<Event>>> MetricsState::take_pending_events() {
  std::lock_guard lock(state_mutex());
  std::vector<std::pair<std::string, std::vector<Event>>> out;
  for (auto& [root, session] : state_data().repos) {
    if (session.pending_events.empty()) continue;
    out.emplace_back(root, std::move(session.pending_events));
    session.pending_events.clear();
  }
  return out;
}

void MetricsState::restore_pending_events(const std::string& root, std::vector<Event> events) {
  std::lock_guard lock(state_mutex());
  std::vector<Event>& pending = state_data().repos[root].pending_events;
  events.insert(events.end(), std::make_move_iterator(pending.begin()), std::make_move_iterator(pending.end()));
  pending = std::move(events);
}

std::vector<RescanJob> MetricsState::take_rescan_jobs() {
  std::lock_guard lock(state_mutex());
  std::vector<RescanJob> jobs;
  for (const auto& [root, session] : state_data().repos)
    if (session.last_scan) jobs.push_back(RescanJob{root, *session.last_scan});
  return jobs;
}

void MetricsState::mark_rescanned(const std::string& root, std::uint64_t stamp) {
  std::lock_guard lock(state_mutex());
  auto& repos = state_data().repos;
  auto it = repos.find(root);
  if (it == repos.end() || !it->second.last_scan) return;
  it->second.last_scan->stamp = stamp;
  it->second.last_scan->baseline = it->second.pending_scan;
}

SessionTotals MetricsState::session_totals(const std::string& root) {
  std::lock_guard lock(state_mutex());
  const StateData& data = state_data();
  SessionTotals out{data.session_id, data.started_unix, {}};
  if (auto it = data.repos.find(root); it != data.repos.end()) out.totals = it->second.totals;
  return out;
}

void MetricsState::record_event(const std::string& root, Event event) {
  std::lock_guard lock(state_mutex());
  RepoSession& session = state_data().repos[root];
  session.totals.apply(event);
  session.pending_events.push_back(std::move(event));
}

std::string MetricsState::session_id() {
  std::lock_guard lock(state_mutex());
  return state_data().session_id;
}

NoisyDetectors MetricsState::noisy_detectors(const std::string& root,
                                             const std::function<NoisyDetectors()>& compute) {
  std::lock_guard lock(state_mutex());
  RepoSession& session = state_data().repos[root];
  if (!session.noisy_detectors) session.noisy_detectors = compute();
  return *session.noisy_detectors;
}

std::optional<LastRecordedScan> MetricsState::last_scan(const std::string& root) {
  std::lock_guard lock(state_mutex());
  const auto& repos = state_data().repos;
  auto it = repos.find(root);
  return it == repos.end() ? std::nullopt : it->second.last_scan;
}

std::optional<PendingScan> MetricsState::pending_scan(const std::string& root) {
  std::lock_guard lock(state_mutex());
  const auto& repos = state_data().repos;
  auto it = repos.find(root);
  return it == repos.end() ? std::nullopt : it->second.pending_scan;
}

void MetricsState::set_last_scan(const std::string& root, LastRecordedScan scan) {
  std::lock_guard lock(state_mutex());
  state_data().repos[root].last_scan = std::move(scan);
}

bool metrics_enabled(const std::string& root) {
  std::lock_guard lock(state_mutex());
  RepoSession& session = state_data().repos[root];
  if (!session.enabled) {
    auto config = try_load_config(path_from_utf8(root));
    session.enabled = config ? config->self_improvement.enabled : true;
  }
  return *session.enabled;
}

void record_scan_metrics(const std::string& root, const nlohmann::json& report, std::chrono::nanoseconds duration,
                         std::optional<std::uint64_t> threshold, Origin origin) {
  if (!metrics_enabled(root)) return;
  DetectorCounts reported = count_reported_by_detector(report);
  std::uint64_t files = meta_count(report, "analyzed_files");
  std::uint64_t loc = meta_count(report, "source_lines");
  std::optional<std::uint64_t> hash;
  if (auto config = try_load_config(path_from_utf8(root))) hash = config_hash(*config);
  IdentitiesByPillar identities = finding_identities_by_pillar(report);
  std::uint64_t now = unix_now_secs();
  std::uint64_t ms = duration.count() < 0 ? 0 : static_cast<std::uint64_t>(duration.count()) / 1'000'000;
  std::optional<std::string> branch = current_branch(root);

  DetectorStats resolved, reintroduced;
  if (branch) {
    TriagedSet triaged = triaged_fingerprints(root);
    if (auto failure = record_scan_fingerprints(root, *branch, now, identities, triaged, resolved, reintroduced))
      print_metrics_error("saving fingerprints", *failure);
    std::optional<PendingScan> baseline = MetricsState::pending_scan(root);
    MetricsState::set_last_scan(root, LastRecordedScan{threshold, *branch, std::move(baseline), now, ms});
  }

  Event event;
  event.ts = now;
  event.session = MetricsState::session_id();
  event.branch = branch.value_or("unbranched");
  event.data = ScanEvent{ms, origin, std::move(reported), std::move(resolved), std::move(reintroduced), files, loc, hash};
  MetricsState::record_event(root, std::move(event));
}

std::vector<std::string> gate_block_fingerprints(const IdentitiesByPillar& identities) {
  std::vector<std::string> prints;
  for (const auto& [pillar, list] : identities)
    for (const FindingIdentity& identity : list) prints.push_back(fingerprint_text(identity.fingerprint));
  return prints;
}

void record_gate_block(const std::string& root, std::optional<std::string> scope, const nlohmann::json& report) {
  std::vector<std::string> prints = gate_block_fingerprints(finding_identities_by_pillar(report));
  if (!metrics_enabled(root)) return;
  Event event;
  event.ts = unix_now_secs();
  event.session = MetricsState::session_id();
  event.branch = branch_or_unbranched(root);
  event.data = GateBlockEvent{std::move(scope), std::move(prints)};
  MetricsState::record_event(root, std::move(event));
}

void record_auto_resolve_event(const std::string& root, std::uint64_t ts, DetectorStats resolved,
                               DetectorStats reintroduced) {
  if (!metrics_enabled(root)) return;
  Event event;
  event.ts = ts;
  event.session = MetricsState::session_id();
  event.branch = branch_or_unbranched(root);
  event.data = AutoResolveEvent{std::move(resolved), std::move(reintroduced)};
  MetricsState::record_event(root, std::move(event));
}

}  // namespace ravlet::metrics
