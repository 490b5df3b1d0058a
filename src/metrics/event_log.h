#pragma once
// The event log events.jsonl and the all-time totals.json: flushing recorded events, reading
// them back, and compaction once the log grows large.

#include <cstdint>
#include <string>
#include <vector>

#include "metrics/event.h"
#include "metrics/totals.h"

namespace ravlet::metrics {

inline constexpr std::uint64_t EVENT_LOG_COMPACT_BYTES = 4'194'304;
inline constexpr std::uint64_t EVENT_RETENTION_SECS = 3'888'000;

class MetricsState;

// Appends every root's pending events to its log and totals.
void flush_metrics(MetricsState& state);
std::vector<Event> read_events(const std::string& root);
Totals load_totals(const std::string& root);
std::vector<Event> retain_recent_events(std::vector<Event> events, std::uint64_t cutoff);

// Compacts the log of `root` against `now`; the caller holds flush.lock.
Status compact_event_log(const std::string& root, std::uint64_t now);

}  // namespace ravlet::metrics
