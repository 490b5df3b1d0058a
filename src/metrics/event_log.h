#pragma once
// The event log events.jsonl and the all-time totals.json: flushing recorded events, reading
// them back, and compaction once the log grows large.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "metrics/event.h"
#include "metrics/store_dir.h"
#include "metrics/totals.h"

namespace ravlet::metrics {

inline constexpr std::uint64_t EVENT_LOG_COMPACT_BYTES = 4'194'304;
inline constexpr std::uint64_t EVENT_RETENTION_SECS = 3'888'000;
// How long past retention the oldest event may stand before a rewrite drops it: a rewrite costs a
// pass over the whole log, so it waits until a day's worth of events has aged out, never running
// again on the next call because another second's worth has.
inline constexpr std::uint64_t EVENT_COMPACTION_SLACK_SECS = 86'400;
// The longest line the log's readers hold: a longer one, which a repository may ship but no event
// of ordinary size comes near, is passed over without being held, as a line that holds no event is.
inline constexpr std::size_t EVENT_LINE_MAX_BYTES = std::size_t{16} << 20;

class MetricsState;

// One root's events.jsonl and totals.json, written under flush.lock: events are appended and synced
// first, and the totals saved after them record how far into the log they reach, so that events a
// writer killed in between appended are folded in by the next writer instead of being lost to the
// totals or counted twice.
class LogWriter {
 public:
  // Takes flush.lock (the error is the lock's) and brings the totals up to the log.
  static Expected<LogWriter> open(const std::string& root);
  // Appends the events in one synced write and folds them into the totals.
  Status append(const std::vector<Event>& events);
  // Saves the totals when they changed, compacts the log when it is due, and releases the lock;
  // failures are printed.
  void close();

 private:
  LogWriter(std::string root, MetricsLock lock);
  void catch_up(const std::optional<LogMark>& mark);
  Status save();
  Status compact();

  std::string root_;
  MetricsLock lock_;
  Totals totals_;
  std::optional<Error> totals_error_;  // a damaged totals.json that could not be kept aside
  bool changed_ = false;
};

// Appends every root's pending events to its log and totals.
void flush_metrics(MetricsState& state);
// Brings the root's totals.json up to its log, which a writer killed between the two leaves
// behind; touches no file when they agree.
void settle_metrics(const std::string& root);
// Hands `visit` each event of the root's log in file order, passing over lines that hold none.
// The log is read in pieces, so memory stays at one line whatever its size. A missing log holds
// no events; one that cannot be read is an error, and may have handed over some events first.
Status for_each_event(const std::string& root, const std::function<void(Event)>& visit);
// Every event of the log; none when it cannot be read.
std::vector<Event> read_events(const std::string& root);
// The gate's records of one agent session, `scope` its session key (none: the records made
// without one): its blocks and where its work started, in file order. Only the lines that name
// the session are parsed, and the log is read in pieces, so that a log of any size costs a pass
// over its bytes and the session's own records, not a parse of every event.
std::vector<Event> read_gate_session_events(const std::string& root, const std::optional<std::string>& scope);
// Where the log ends: a writer appending next starts at this mark.
Expected<LogMark> event_log_end(const std::string& root);
// Whether the log holds `event` at `since` or after it, or, where the log no longer has `since` in
// its place (compacted since), anywhere.
Expected<bool> event_log_holds(const std::string& root, const Event& event, const LogMark& since);
Totals load_totals(const std::string& root);

// Compacts the log of `root` against `now` when it is due; true when it rewrote the log. The
// caller holds flush.lock. It is due when the log is past EVENT_LOG_COMPACT_BYTES and its oldest
// event is more than EVENT_COMPACTION_SLACK_SECS past retention, or its first line holds no event:
// events are appended as they are recorded, so the first dated no later than `now` is the oldest,
// and the log is read no further than that (lines dated later than `now`, however many, are read
// past, a line at a time). The rewrite streams the log through, dropping the lines dated before
// retention and those that hold no event. A line that starts as this program writes a line is
// judged by the time at its start alone and, when kept, copied as it is: so a line torn after such
// a start is kept until it ages out (readers pass it over), and counts as an event in the due check
// too. A kept line in another form is written in this program's form.
Expected<bool> compact_event_log(const std::string& root, std::uint64_t now);

}  // namespace ravlet::metrics
