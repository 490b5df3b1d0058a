#include "metrics/event_log.h"

#include <fmt/format.h>

#include "metrics/state.h"
#include "metrics/store_dir.h"
#include "platform/store_files.h"
#include "util/siphash.h"
#include "util/utf8_text.h"

namespace ravlet::metrics {
namespace {

constexpr std::string_view kEventsFile = "events.jsonl";
constexpr std::string_view kTotalsFile = "totals.json";
// How much of the log's end its mark digests.
constexpr std::uint64_t kLogMarkBytes = 64;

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
Expected<TotalsFile> load_totals_for_update(const std::string& root) {
  std::string path = metrics_file_path(root, kTotalsFile);
  auto text = platform::read_store_file(path, kMaxStoreFileBytes);
  if (!text && text.error().is_not_found()) return TotalsFile{};
  if (text) {
    if (auto file = parse_totals_file(*text)) return std::move(*file);
  }
  if (Status kept = keep_damaged_file(path); !kept) return std::move(kept).error();
  return TotalsFile{};
}

// The mark of a log `size` bytes long whose last bytes are `last`.
LogMark mark_of(std::uint64_t size, std::string_view last) {
  if (last.size() > kLogMarkBytes) last = last.substr(last.size() - kLogMarkBytes);
  return LogMark{size, fmt::format("{:x}", siphash13(last))};
}

std::uint64_t mark_window_start(std::uint64_t size) { return size > kLogMarkBytes ? size - kLogMarkBytes : 0; }

Expected<LogMark> current_mark(const std::string& log) {
  auto size = platform::store_file_size(log);
  if (!size) {
    if (size.error().is_not_found()) return LogMark{0, fmt::format("{:x}", siphash13({}))};
    return std::move(size).error();
  }
  auto tail = platform::read_store_file_from(log, mark_window_start(*size), kLogMarkBytes);
  if (!tail) return std::move(tail).error();
  return mark_of(mark_window_start(*size) + tail->bytes.size(), tail->bytes);
}

}  // namespace

Expected<LogWriter> LogWriter::open(const std::string& root) {
  auto lock = acquire_metrics_lock(root, "flush.lock");
  if (!lock) return std::move(lock).error();
  LogWriter writer(root, std::move(*lock));
  auto loaded = load_totals_for_update(root);
  if (!loaded) {
    writer.totals_error_ = std::move(loaded).error();
    return writer;
  }
  writer.totals_ = std::move(loaded->totals);
  writer.catch_up(loaded->mark);
  return writer;
}

LogWriter::LogWriter(std::string root, MetricsLock lock) : root_(std::move(root)), lock_(std::move(lock)) {}

void LogWriter::catch_up(const std::optional<LogMark>& mark) {
  // Without a mark (a file an earlier version wrote) or with one that the log no longer has at its
  // place (compacted since), what the log holds is taken as counted: it cannot be told apart.
  if (!mark) return;
  const std::string log = metrics_file_path(root_, kEventsFile);
  auto tail = platform::read_store_file_from(log, mark_window_start(mark->bytes), kMaxStoreFileBytes);
  if (!tail || tail->size < mark->bytes) return;
  const std::uint64_t window = mark->bytes - mark_window_start(mark->bytes);
  if (tail->bytes.size() < window || mark_of(mark->bytes, std::string_view(tail->bytes).substr(0, window)) != *mark)
    return;
  // A writer killed after it appended and before it saved the totals left these behind.
  for (const Event& event : parse_event_lines(std::string_view(tail->bytes).substr(window))) {
    totals_.apply(event);
    changed_ = true;
  }
}

Status LogWriter::append(const std::vector<Event>& events) {
  if (events.empty()) return {};
  if (Status appended = append_events(root_, events); !appended) return appended;
  for (const Event& event : events) totals_.apply(event);
  changed_ = true;
  return {};
}

void LogWriter::close() {
  if (changed_ && totals_error_) {
    print_metrics_error("saving totals", *totals_error_);
  } else if (changed_) {
    if (Status saved = save(); !saved) print_metrics_error("saving totals", saved.error());
    if (Status compacted = compact(); !compacted) print_metrics_error("compacting events", compacted.error());
  }
  lock_.release();
}

Status LogWriter::save() {
  auto dir = ensure_metrics_dir(root_, kMetricsSubdirectory);
  if (!dir) return std::move(dir).error();
  // The log is read back for its mark after the totals are folded: a mark that cannot be read
  // leaves the totals without one, and the next writer takes the log as counted.
  std::optional<LogMark> mark;
  if (auto current = current_mark(metrics_file_path(root_, kEventsFile))) mark = std::move(*current);
  return write_file_atomically(metrics_file_path(root_, kTotalsFile), totals_file_text(totals_, mark));
}

Status LogWriter::compact() {
  auto compacted = compact_event_log(root_, unix_now_secs());
  if (!compacted) return std::move(compacted).error();
  // The totals already hold every event; they now stand at the end of the rewritten log.
  return *compacted ? save() : Status{};
}

void flush_metrics(MetricsState& state) {
  for (auto& [root, events] : state.take_pending_events()) {
    auto writer = LogWriter::open(root);
    if (!writer) {
      print_metrics_error("acquiring flush lock", writer.error());
      // The session totals already counted these events; dropping them would leave the log and
      // totals.json short for good.
      state.restore_pending_events(root, std::move(events));
      continue;
    }
    if (Status appended = writer->append(events); !appended) print_metrics_error("appending events", appended.error());
    writer->close();
  }
}

void settle_metrics(const std::string& root) {
  // Nothing to settle in a store that holds no totals yet.
  if (!platform::store_file_size(metrics_file_path(root, kTotalsFile))) return;
  auto writer = LogWriter::open(root);
  if (!writer) {
    print_metrics_error("acquiring flush lock", writer.error());
    return;
  }
  writer->close();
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

Expected<bool> compact_event_log(const std::string& root, std::uint64_t now) {
  std::uint64_t cutoff = now > EVENT_RETENTION_SECS ? now - EVENT_RETENTION_SECS : 0;
  std::string path = metrics_file_path(root, kEventsFile);
  auto size = platform::store_file_size(path);
  if (!size || *size <= EVENT_LOG_COMPACT_BYTES) return false;
  // A log we cannot read is left alone rather than rewritten from an empty reading.
  auto text = platform::read_store_file(path, kMaxStoreFileBytes);
  if (!text) return std::move(text).error().context(fmt::format("reading {}", path));
  std::vector<Event> kept = retain_recent_events(parse_event_lines(*text), cutoff);
  std::string buffer;
  if (Status serialized = serialize_events(kept, buffer); !serialized) return std::move(serialized).error();
  if (Status written = write_file_atomically(path, buffer); !written) return std::move(written).error();
  return true;
}

}  // namespace ravlet::metrics
