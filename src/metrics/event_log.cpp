#include "metrics/event_log.h"

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "metrics/state.h"
#include "metrics/store_dir.h"
#include "platform/store_files.h"
#include "util/json_write.h"
#include "util/siphash.h"
#include "util/utf8_text.h"

namespace ravlet::metrics {
namespace {

constexpr std::string_view kEventsFile = "events.jsonl";
constexpr std::string_view kTotalsFile = "totals.json";
// How much of the log's end its mark digests.
constexpr std::uint64_t kLogMarkBytes = 64;

// One line of the log, its line feed already taken off: its event, when it holds one.
std::optional<Event> parse_event_line(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // A torn or damaged line costs only itself, never the rest of the log.
  if (!is_valid_utf8(line)) return std::nullopt;
  Expected<Event> event = Event::deserialize(line);
  if (!event) return std::nullopt;
  return std::move(*event);
}

std::vector<Event> parse_event_lines(std::string_view rest) {
  std::vector<Event> events;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (std::optional<Event> event = parse_event_line(line)) events.push_back(std::move(*event));
  }
  return events;
}

// Hands `visit` each line of the log at `path` that holds `marker`, its line feed taken off, in
// file order, the log read in pieces. Only the lines that hold it are looked at a second time.
Status for_each_line_holding(const std::string& path, std::string_view marker,
                             const std::function<void(std::string_view)>& visit) {
  const std::boyer_moore_horspool_searcher searcher(marker.begin(), marker.end());
  // What the pieces so far hold of the line that the next piece goes on with.
  std::string begun;
  auto whole_line = [&](std::string_view line) {
    if (line.find(marker) != std::string_view::npos) visit(line);
  };
  Status read = platform::read_store_file_in_pieces(path, kMaxStoreFileBytes, [&](std::string_view piece) {
    if (!begun.empty()) {
      const std::size_t end = piece.find('\n');
      if (end == std::string_view::npos) {
        begun.append(piece);
        return true;
      }
      begun.append(piece.substr(0, end));
      whole_line(begun);
      begun.clear();
      piece.remove_prefix(end + 1);
    }
    const std::size_t last_feed = piece.rfind('\n');
    const std::string_view lines =
        last_feed == std::string_view::npos ? std::string_view() : piece.substr(0, last_feed + 1);
    for (auto at = lines.begin();;) {
      at = std::search(at, lines.end(), searcher);
      if (at == lines.end()) break;
      const std::size_t found = static_cast<std::size_t>(at - lines.begin());
      const std::size_t feed_before = found == 0 ? std::string_view::npos : lines.rfind('\n', found - 1);
      const std::size_t start = feed_before == std::string_view::npos ? 0 : feed_before + 1;
      const std::size_t end = lines.find('\n', found);
      visit(lines.substr(start, end - start));
      at = lines.begin() + static_cast<std::ptrdiff_t>(end + 1);
    }
    begun.assign(last_feed == std::string_view::npos ? piece : piece.substr(last_feed + 1));
    return true;
  });
  if (!read) return read;
  if (!begun.empty()) whole_line(begun);
  return {};
}

// `text` as a JSON string, quotes included, as an event's line writes it.
std::string json_string(std::string_view text) {
  std::string written;
  JsonWriter writer(written);
  writer.text(text);
  return written;
}

// The oldest event of the log, the first, read no further than its line; nothing when that line
// holds no event or is longer than any event has reason to be.
std::optional<Event> first_event(const std::string& path) {
  constexpr std::size_t kLongestFirstLine = std::size_t{1} << 20;
  std::string line;
  bool ended = false;
  Status read = platform::read_store_file_in_pieces(path, kMaxStoreFileBytes, [&](std::string_view piece) {
    const std::size_t end = piece.find('\n');
    line.append(piece.substr(0, end));
    ended = end != std::string_view::npos;
    return !ended && line.size() <= kLongestFirstLine;
  });
  if (!read || !ended) return std::nullopt;
  return parse_event_line(line);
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

std::vector<Event> read_gate_session_events(const std::string& root, const std::optional<std::string>& scope) {
  // Every record with a session key holds it as a string; one without holds none, so only its
  // kind can be looked for. Whatever else holds the same string is told apart once parsed.
  const std::string marker = json_string(scope ? std::string_view(*scope) : std::string_view("gate_block"));
  std::vector<Event> events;
  Status read = for_each_line_holding(metrics_file_path(root, kEventsFile), marker, [&](std::string_view line) {
    std::optional<Event> event = parse_event_line(line);
    if (!event) return;
    const auto* block = std::get_if<GateBlockEvent>(&event->data);
    const auto* start = std::get_if<GateSessionEvent>(&event->data);
    if ((block != nullptr && block->scope == scope) || (start != nullptr && scope && start->scope == *scope)) {
      events.push_back(std::move(*event));
    }
  });
  // As `read_events`: a log that cannot be read holds nothing.
  if (!read) return {};
  return events;
}

Expected<LogMark> event_log_end(const std::string& root) {
  return current_mark(metrics_file_path(root, kEventsFile));
}

Expected<bool> event_log_holds(const std::string& root, const Event& event, const LogMark& since) {
  const std::string log = metrics_file_path(root, kEventsFile);
  auto tail = platform::read_store_file_from(log, mark_window_start(since.bytes), kMaxStoreFileBytes);
  if (!tail) {
    if (tail.error().is_not_found()) return false;
    return std::move(tail).error().context(fmt::format("reading {}", log));
  }
  const std::uint64_t window = since.bytes - mark_window_start(since.bytes);
  const std::string_view read = tail->bytes;
  if (tail->size >= since.bytes && read.size() >= window && mark_of(since.bytes, read.substr(0, window)) == since) {
    const std::vector<Event> after = parse_event_lines(read.substr(window));
    return std::find(after.begin(), after.end(), event) != after.end();
  }
  // Rewritten since: only the lines of the event's session can be it.
  bool held = false;
  Status searched = for_each_line_holding(log, json_string(event.session), [&](std::string_view line) {
    if (!held) held = parse_event_line(line) == event;
  });
  if (!searched) return std::move(searched).error().context(fmt::format("reading {}", log));
  return held;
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
  // Rewriting a large log to drop nothing would cost every flush a pass over all of it.
  if (std::optional<Event> oldest = first_event(path); oldest && oldest->ts >= cutoff) return false;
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
