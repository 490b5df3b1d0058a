#include "metrics/event_log.h"

#include <algorithm>
#include <charconv>
#include <functional>

#include <fmt/format.h>

#include "metrics/state.h"
#include "metrics/store_dir.h"
#include "platform/store_files.h"
#include "util/json_write.h"
#include "util/siphash.h"
#include "util/text_lines.h"
#include "util/utf8_text.h"

namespace ravlet::metrics {
namespace {

constexpr std::string_view kEventsFile = "events.jsonl";
constexpr std::string_view kTotalsFile = "totals.json";
// How far back from its end a mark looks for the log's last line.
constexpr std::uint64_t kLogMarkWindow = 65536;
// What a rewrite of the log gathers before it writes.
constexpr std::size_t kRewriteBatchBytes = std::size_t{1} << 20;

// One line of the log, its line feed already taken off: its event, when it holds one.
std::optional<Event> parse_event_line(std::string_view line) {
  line = without_carriage_return(line);
  // A torn or damaged line costs only itself, never the rest of the log.
  if (!is_valid_utf8(line)) return std::nullopt;
  Expected<Event> event = Event::deserialize(line);
  if (!event) return std::nullopt;
  return std::move(*event);
}

// The time of a line in the form this program writes, `{"event":"<kind>","ts":<seconds>` and then
// a comma or a closing brace, read without parsing the rest; nothing for a line in another form.
std::optional<std::uint64_t> written_time(std::string_view line) {
  constexpr std::string_view kStart = "{\"event\":\"";
  constexpr std::string_view kTime = "\",\"ts\":";
  if (!line.starts_with(kStart)) return std::nullopt;
  line.remove_prefix(kStart.size());
  const std::size_t kind_end = line.find_first_of("\"\\");
  if (kind_end == std::string_view::npos || !line.substr(kind_end).starts_with(kTime)) return std::nullopt;
  line.remove_prefix(kind_end + kTime.size());
  std::uint64_t ts = 0;
  const char* const digits_end = line.data() + line.size();
  auto [end, failed] = std::from_chars(line.data(), digits_end, ts);
  if (failed != std::errc() || end == digits_end || (*end != ',' && *end != '}')) return std::nullopt;
  if (line.front() == '0' && end - line.data() > 1) return std::nullopt;
  return ts;
}

// When a line was recorded, as compaction judges it: the time at the start of a line in the form
// this program writes, else the time of the event the line holds, which `event` then holds; nothing
// for a line that holds none.
std::optional<std::uint64_t> recorded_time(std::string_view line, std::optional<Event>& event) {
  if (std::optional<std::uint64_t> ts = written_time(line)) return ts;
  event = parse_event_line(line);
  return event ? std::optional<std::uint64_t>(event->ts) : std::nullopt;
}

// A line of the log as a reader meets it: its text, the line feed taken off, or nothing for a
// line longer than EVENT_LINE_MAX_BYTES, which is passed over unread. Answers whether to go on.
using LineVisitor = std::function<bool(std::optional<std::string_view> line)>;

// Hands `visit` the lines of the log at `path` from `offset` (the start of a line) on that hold
// `marker` (every line, when it is empty), in file order; a line too long to hold is told as soon
// as it is known to be one, whatever it holds. The log is read in pieces up to the size it had
// when opened, so memory stays at a piece and one line; only the lines that hold the marker are
// looked at a second time.
Status for_each_log_line(const std::string& path, std::uint64_t offset, std::string_view marker,
                         const LineVisitor& visit) {
  const std::boyer_moore_horspool_searcher searcher(marker.begin(), marker.end());
  // What the pieces so far hold of the line that the next piece goes on with.
  std::string begun;
  bool passing_over = false;  // that line is too long to hold
  bool going = true;
  auto whole_line = [&](std::string_view line) {
    if (marker.empty() || line.find(marker) != std::string_view::npos) going = visit(line);
  };
  auto go_on_with_line = [&](std::string_view part) {
    if (passing_over) return;
    if (begun.size() + part.size() <= EVENT_LINE_MAX_BYTES) {
      begun.append(part);
      return;
    }
    std::string().swap(begun);
    passing_over = true;
    going = visit(std::nullopt);
  };
  auto read = platform::read_store_file_in_pieces(path, offset, [&](std::string_view piece) {
    if (passing_over || !begun.empty()) {
      const std::size_t end = piece.find('\n');
      go_on_with_line(piece.substr(0, end));
      if (end == std::string_view::npos || !going) return going;
      if (!passing_over) whole_line(begun);
      begun.clear();
      passing_over = false;
      if (!going) return false;
      piece.remove_prefix(end + 1);
    }
    const std::size_t last_feed = piece.rfind('\n');
    const std::string_view lines =
        last_feed == std::string_view::npos ? std::string_view() : piece.substr(0, last_feed + 1);
    for (std::size_t start = 0; start < lines.size() && going;) {
      if (!marker.empty()) {
        auto at = std::search(lines.begin() + static_cast<std::ptrdiff_t>(start), lines.end(), searcher);
        if (at == lines.end()) break;
        const std::size_t found = static_cast<std::size_t>(at - lines.begin());
        const std::size_t feed_before = found == 0 ? std::string_view::npos : lines.rfind('\n', found - 1);
        start = feed_before == std::string_view::npos ? 0 : feed_before + 1;
      }
      const std::size_t end = lines.find('\n', start);
      going = visit(lines.substr(start, end - start));
      start = end + 1;
    }
    if (!going) return false;
    go_on_with_line(last_feed == std::string_view::npos ? piece : piece.substr(last_feed + 1));
    return going;
  });
  if (!read) return std::move(read).error();
  if (going && !passing_over && !begun.empty()) whole_line(begun);
  return {};
}

// The log's path for a reader that takes no lock: nothing when there is no log, an error when a
// folder on the way is a link.
Expected<std::optional<std::string>> log_to_read(const std::string& root) {
  auto path = metrics_file_to_read(root, kEventsFile);
  if (!path) return std::move(path).error();
  if (auto size = platform::store_file_size(*path); !size && size.error().is_not_found()) {
    return std::optional<std::string>();
  }
  return std::optional<std::string>(std::move(*path));
}

// `text` as a JSON string, quotes included, as an event's line writes it.
std::string json_string(std::string_view text) {
  std::string written;
  JsonWriter writer(written);
  writer.text(text);
  return written;
}

Status serialize_event(const Event& event, std::string& buffer) {
  std::string line;
  line.reserve(128);
  if (Status written = event.serialize(line); !written) return std::move(written).error().context("serializing event");
  buffer += line;
  buffer += '\n';
  return {};
}

Status append_events(const std::string& root, const std::vector<Event>& events) {
  auto dir = ensure_metrics_dir(root, kMetricsSubdirectory);
  if (!dir) return std::move(dir).error();
  std::string buffer;
  for (const Event& event : events) {
    if (Status serialized = serialize_event(event, buffer); !serialized) return serialized;
  }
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

// The mark of a log `bytes` long whose end, up to kLogMarkWindow of it, is `end`: the digest of
// its last line, line feed included (of the window's worth of it, when longer).
LogMark mark_of(std::uint64_t bytes, std::string_view end) {
  // The log's last byte is the line feed that ends its last line; the one before ends the line
  // before.
  if (end.size() > 1) {
    const std::size_t feed_before = end.rfind('\n', end.size() - 2);
    if (feed_before != std::string_view::npos) end.remove_prefix(feed_before + 1);
  }
  return LogMark{bytes, fmt::format("{:x}", siphash13(end))};
}

// The mark of the log at `path` when it is `bytes` long; an error when it is shorter.
Expected<LogMark> mark_at(const std::string& path, std::uint64_t bytes) {
  const std::uint64_t window_start = bytes > kLogMarkWindow ? bytes - kLogMarkWindow : 0;
  auto window = platform::read_store_file_from(path, window_start, bytes - window_start);
  if (!window) return std::move(window).error();
  if (window->size < bytes || window->bytes.size() != bytes - window_start)
    return Error::format("{} is shorter than {} bytes", path, bytes);
  return mark_of(bytes, window->bytes);
}

Expected<LogMark> current_mark(const std::string& log) {
  auto size = platform::store_file_size(log);
  if (!size) {
    if (size.error().is_not_found()) return mark_of(0, {});
    return std::move(size).error();
  }
  return mark_at(log, *size);
}

// Whether the log at `path` is due for a rewrite against `now`; see `compact_event_log`.
bool compaction_due(const std::string& path, std::uint64_t now, std::uint64_t cutoff) {
  const std::uint64_t due_before = cutoff > EVENT_COMPACTION_SLACK_SECS ? cutoff - EVENT_COMPACTION_SLACK_SECS : 0;
  bool due = false;
  Status read = for_each_log_line(path, 0, {}, [&](std::optional<std::string_view> line) {
    std::optional<Event> event;
    std::optional<std::uint64_t> ts = line ? recorded_time(*line, event) : std::nullopt;
    if (!ts) {
      // A line that holds no event goes at the rewrite, however recent the events after it.
      due = true;
      return false;
    }
    if (*ts <= now) {
      due = *ts < due_before;
      return false;
    }
    // Dated later than now: it tells nothing of how old the log is, however many such lines lead.
    return true;
  });
  return read && due;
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
  if (auto at_mark = mark_at(log, mark->bytes); !at_mark || *at_mark != *mark) return;
  // A writer killed after it appended and before it saved the totals left these behind.
  (void)for_each_log_line(log, mark->bytes, {}, [&](std::optional<std::string_view> line) {
    if (std::optional<Event> event = line ? parse_event_line(*line) : std::nullopt) {
      totals_.apply(*event);
      changed_ = true;
    }
    return true;
  });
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

Status for_each_event(const std::string& root, const std::function<void(Event)>& visit) {
  auto log = log_to_read(root);
  if (!log) return std::move(log).error();
  if (!*log) return {};
  return for_each_log_line(**log, 0, {}, [&](std::optional<std::string_view> line) {
    if (std::optional<Event> event = line ? parse_event_line(*line) : std::nullopt) visit(std::move(*event));
    return true;
  });
}

std::vector<Event> read_events(const std::string& root) {
  std::vector<Event> events;
  if (!for_each_event(root, [&](Event event) { events.push_back(std::move(event)); })) return {};
  return events;
}

std::vector<Event> read_gate_session_events(const std::string& root, const std::optional<std::string>& scope) {
  auto log = log_to_read(root);
  // As `read_events`: a log that cannot be read holds nothing.
  if (!log || !*log) return {};
  // Every record with a session key holds it as a string; one without holds none, so only its
  // kind can be looked for. Whatever else holds the same string is told apart once parsed.
  const std::string marker = json_string(scope ? std::string_view(*scope) : std::string_view("gate_block"));
  std::vector<Event> events;
  Status read = for_each_log_line(**log, 0, marker, [&](std::optional<std::string_view> line) {
    std::optional<Event> event = line ? parse_event_line(*line) : std::nullopt;
    if (!event) return true;
    const auto* block = std::get_if<GateBlockEvent>(&event->data);
    const auto* start = std::get_if<GateSessionEvent>(&event->data);
    if ((block != nullptr && block->scope == scope) || (start != nullptr && scope && start->scope == *scope)) {
      events.push_back(std::move(*event));
    }
    return true;
  });
  if (!read) return {};
  return events;
}

Expected<LogMark> event_log_end(const std::string& root) {
  return current_mark(metrics_file_path(root, kEventsFile));
}

Expected<bool> event_log_holds(const std::string& root, const Event& event, const LogMark& since) {
  const std::string log = metrics_file_path(root, kEventsFile);
  auto size = platform::store_file_size(log);
  if (!size) {
    if (size.error().is_not_found()) return false;
    return std::move(size).error().context(fmt::format("reading {}", log));
  }
  // Where the log still ends as it did at `since`, the event can only be after it; a log
  // rewritten since is searched whole, in the lines of the event's session alone.
  const bool appended_to = *size >= since.bytes && [&] {
    auto mark = mark_at(log, since.bytes);
    return mark && *mark == since;
  }();
  const std::string session = json_string(event.session);
  bool held = false;
  Status read = for_each_log_line(log, appended_to ? since.bytes : 0, appended_to ? std::string_view() : session,
                                  [&](std::optional<std::string_view> line) {
                                    held = line && parse_event_line(*line) == event;
                                    return !held;
                                  });
  if (!read) return std::move(read).error().context(fmt::format("reading {}", log));
  return held;
}

Totals load_totals(const std::string& root) {
  auto path = metrics_file_to_read(root, kTotalsFile);
  if (!path) return {};
  auto text = platform::read_store_file(*path, kMaxStoreFileBytes);
  if (!text) return {};
  auto totals = Totals::from_json(*text);
  return totals ? std::move(*totals) : Totals{};
}

Expected<bool> compact_event_log(const std::string& root, std::uint64_t now) {
  std::uint64_t cutoff = now > EVENT_RETENTION_SECS ? now - EVENT_RETENTION_SECS : 0;
  std::string path = metrics_file_path(root, kEventsFile);
  auto size = platform::store_file_size(path);
  if (!size || *size <= EVENT_LOG_COMPACT_BYTES || !compaction_due(path, now, cutoff)) return false;
  Status written = write_file_atomically(path, [&](const platform::PieceWriter& write) -> Status {
    std::string batch;
    Status kept;
    Status read = for_each_log_line(path, 0, {}, [&](std::optional<std::string_view> line) {
      std::optional<Event> event;
      std::optional<std::uint64_t> ts = line ? recorded_time(*line, event) : std::nullopt;
      if (!ts || *ts < cutoff) return true;
      if (event) {
        kept = serialize_event(*event, batch);
      } else {
        // A line in the form we write is kept as it is: a rewrite then costs a copy of what it
        // keeps and a glance at the start of what it drops, not a parse of every event.
        batch.append(*line);
        batch += '\n';
      }
      if (kept && batch.size() >= kRewriteBatchBytes) {
        kept = write(batch);
        batch.clear();
      }
      return bool(kept);
    });
    if (!kept) return kept;
    // A log we cannot read through is left as it is rather than cut short.
    if (!read) return std::move(read).error().context(fmt::format("reading {}", path));
    return write(batch);
  });
  if (!written) return std::move(written).error();
  return true;
}

}  // namespace ravlet::metrics
