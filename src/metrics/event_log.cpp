#include "metrics/event_log.h"

#include <fmt/format.h>

#include "metrics/state.h"
#include "metrics/store_dir.h"
#include "platform/store_files.h"
#include "util/utf8_text.h"

namespace ravlet::metrics {
namespace {

constexpr std::string_view kEventsFile = "events.jsonl";
constexpr std::string_view kTotalsFile = "totals.json";

std::vector<Event> parse_event_lines(std::string_view rest) {
  std::vector<Event> events;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A torn or damaged line costs only itself, never the rest of the log.
    if (!is_valid_utf8(line)) continue;
    if (auto event = Event::deserialize(line)) events.push_back(std::move(*event));
  }
  return events;
}

Status serialize_events(const std::vector<Event>& events, std::string& buffer) {
  for (const Event& event : events) {
    std::string line;
    line.reserve(128);
    if (Status written = event.serialize(line); !written)
      return std::move(written).error().context("serializing event");
    buffer += line;
    buffer += '\n';
  }
  return {};
}

Status append_events(const std::string& root, const std::vector<Event>& events) {
  auto dir = ensure_metrics_dir(root, kMetricsSubdirectory);
  if (!dir) return std::move(dir).error();
  std::string buffer;
  if (Status serialized = serialize_events(events, buffer); !serialized) return serialized;
  std::string path = metrics_file_path(root, kEventsFile);
  int failed_step = 0;
  Status appended = platform::append_lines_to_store_file(path, buffer, failed_step);
  if (!appended)
    return std::move(appended).error().context(
        failed_step == 0 ? fmt::format("appending {}", path) : fmt::format("syncing {}", path));
  return {};
}

// A damaged totals file is kept aside before the flush replaces it; one that cannot be kept is
// an error, and the flush must leave it.
Expected<Totals> load_totals_for_update(const std::string& root) {
  std::string path = metrics_file_path(root, kTotalsFile);
  auto text = platform::read_store_file(path, kMaxStoreFileBytes);
  if (!text && text.error().is_not_found()) return Totals{};
  if (text) {
    if (auto totals = Totals::from_json(*text)) return std::move(*totals);
  }
  if (Status kept = keep_damaged_file(path); !kept) return std::move(kept).error();
  return Totals{};
}

Status save_totals(const std::string& root, const Totals& totals) {
  auto dir = ensure_metrics_dir(root, kMetricsSubdirectory);
  if (!dir) return std::move(dir).error();
  return write_file_atomically(metrics_file_path(root, kTotalsFile), totals.to_pretty_json());
}

void flush_repository(MetricsState& state, const std::string& root, std::vector<Event> events) {
  auto lock = acquire_metrics_lock(root, "flush.lock");
  if (!lock) {
    print_metrics_error("acquiring flush lock", lock.error());
    // The session totals already counted these events; dropping them would leave the log and
    // totals.json short for good.
    state.restore_pending_events(root, std::move(events));
    return;
  }
  auto totals = load_totals_for_update(root);
  if (totals) {
    for (const Event& event : events) totals->apply(event);
  }
  if (Status appended = append_events(root, events); !appended)
    print_metrics_error("appending events", appended.error());
  if (!totals) {
    print_metrics_error("saving totals", totals.error());
  } else if (Status saved = save_totals(root, *totals); !saved) {
    print_metrics_error("saving totals", saved.error());
  }
  if (Status compacted = compact_event_log(root, unix_now_secs()); !compacted)
    print_metrics_error("compacting events", compacted.error());
  lock->release();
}

}  // namespace

void flush_metrics(MetricsState& state) {
  for (auto& [root, events] : state.take_pending_events()) flush_repository(state, root, std::move(events));
}

std::vector<Event> read_events(const std::string& root) {
  auto text = platform::read_store_file(metrics_file_path(root, kEventsFile), kMaxStoreFileBytes);
  if (!text) return {};
  return parse_event_lines(*text);
}

Totals load_totals(const std::string& root) {
  auto text = platform::read_store_file(metrics_file_path(root, kTotalsFile), kMaxStoreFileBytes);
  if (!text) return {};
  auto totals = Totals::from_json(*text);
  return totals ? std::move(*totals) : Totals{};
}

std::vector<Event> retain_recent_events(std::vector<Event> events, std::uint64_t cutoff) {
  std::erase_if(events, [cutoff](const Event& event) { return event.ts < cutoff; });
  return events;
}

Status compact_event_log(const std::string& root, std::uint64_t now) {
  std::uint64_t cutoff = now > EVENT_RETENTION_SECS ? now - EVENT_RETENTION_SECS : 0;
  std::string path = metrics_file_path(root, kEventsFile);
  auto size = platform::store_file_size(path);
  if (!size || *size <= EVENT_LOG_COMPACT_BYTES) return {};
  // A log we cannot read is left alone rather than rewritten from an empty reading.
  auto text = platform::read_store_file(path, kMaxStoreFileBytes);
  if (!text) return std::move(text).error().context(fmt::format("reading {}", path));
  std::vector<Event> kept = retain_recent_events(parse_event_lines(*text), cutoff);
  std::string buffer;
  if (Status serialized = serialize_events(kept, buffer); !serialized) return serialized;
  return write_file_atomically(path, buffer);
}

}  // namespace ravlet::metrics
