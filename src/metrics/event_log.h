#pragma once
// The event log events.jsonl and the all-time totals.json: flushing recorded events, reading
// them back, and compaction once the log grows large.

#include <cstdint>
#include <optional>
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
// The gate's records of one agent session, `scope` its session key (none: the records made
// without one): its blocks and where its work started, in file order. Only the lines that name
// the session are parsed, and the log is read in pieces, so that a large log costs a pass over
// its bytes and the session's own records, not a parse of every event.
std::vector<Event> read_gate_session_events(const std::string& root, const std::optional<std::string>& scope);
Totals load_totals(const std::string& root);
std::vector<Event> retain_recent_events(std::vector<Event> events, std::uint64_t cutoff);

// Compacts the log of `root` against `now`; the caller holds flush.lock. A log whose first event
// is still kept is left as it is, read no further than that event: events are appended as they
// are recorded, so it is the oldest, and a rewrite would drop nothing.
Status compact_event_log(const std::string& root, std::uint64_t now);

}  // namespace ravlet::metrics
