#include "metrics/event_log.h"

#include <filesystem>

#include "metrics/state.h"
#include "metrics/store_dir.h"
#include "store_fixture.h"
#include "support/system.h"

namespace ravlet::metrics {
namespace {

using testing::TempDir;
using testing::line_of;

Event gate_block(std::uint64_t ts, std::string print) {
  return Event{ts, "1-1", "main", GateBlockEvent{std::nullopt, {std::move(print)}}};
}

// Whether compaction against `now` rewrote the log of `root`; a failure fails the test.
bool rewrote(const std::string& root, std::uint64_t now) {
  Expected<bool> compacted = compact_event_log(root, now);
  EXPECT_TRUE(compacted) << (compacted ? "" : compacted.error().chain());
  return compacted && *compacted;
}

TEST(EventLog, FlushAppendsPerRepositoryInOrderAndRaisesTotals) {
  MetricsState state;
  TempDir first, second;
  ASSERT_TRUE(ensure_metrics_dir(first.path(), kMetricsSubdirectory));
  for (int i = 0; i < 3; ++i) state.record_event(first.path(), gate_block(10 + i, std::to_string(i)));
  state.record_event(second.path(), gate_block(20, "x"));
  flush_metrics(state);
  std::vector<Event> events = read_events(first.path());
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(std::get<GateBlockEvent>(events[2].data).fingerprints[0], "2");
  EXPECT_EQ(load_totals(first.path()).gate_blocks, 3u);
  EXPECT_EQ(load_totals(second.path()).gate_blocks, 1u);
  EXPECT_EQ(state.session_totals(first.path()).totals.gate_blocks, 3u);

  state.record_event(first.path(), gate_block(30, "y"));
  flush_metrics(state);
  EXPECT_EQ(load_totals(first.path()).gate_blocks, 4u);
  EXPECT_EQ(read_events(first.path()).size(), 4u);
}

// A writer killed after its append and before its totals leaves the log ahead of them: the next
// writer, or a settle, folds in what it appended, once; a log rewritten since is taken as counted.
TEST(EventLog, TotalsCatchUpWithWhatAKilledWriterAppended) {
  struct Row {
    const char* name;
    std::string (*rewrite)(const std::string& log);
    std::uint64_t blocks;
  };
  const Row rows[] = {
      {"appended after the totals", [](const std::string& log) { return log + line_of(gate_block(3, "c")) + "\n"; }, 3},
      {"rewritten since", [](const std::string& log) { return "\n" + log.substr(0, log.size() - 1) + "\n"; }, 2},
      // As long as before and its last line ending as before, yet not the line the totals
      // reached: the whole line tells a rewritten log from one that grew.
      {"rewritten since, its end alike",
       [](const std::string& log) {
         std::string rewritten = log;
         rewritten[rewritten.rfind("\n{") + 1] = ' ';
         return rewritten + line_of(gate_block(3, "c")) + "\n";
       },
       2},
      {"as counted", [](const std::string& log) { return log; }, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MetricsState state;
    TempDir root;
    for (int i = 0; i < 2; ++i) state.record_event(root.path(), gate_block(1 + i, std::to_string(i)));
    flush_metrics(state);
    const std::string log = testing::metrics_path(root, "events.jsonl");
    const std::string totals = testing::read_text(testing::metrics_path(root, "totals.json"));
    root.write(".ravlet/local-metrics/events.jsonl", row.rewrite(testing::read_text(log)));
    settle_metrics(root.path());
    EXPECT_EQ(load_totals(root.path()).gate_blocks, row.blocks);
    if (row.blocks == 2) {
      EXPECT_EQ(testing::read_text(testing::metrics_path(root, "totals.json")), totals);
    }
    settle_metrics(root.path());
    state.record_event(root.path(), gate_block(4, "d"));
    flush_metrics(state);
    EXPECT_EQ(load_totals(root.path()).gate_blocks, row.blocks + 1);
  }
}

TEST(EventLog, FlushWithNothingPendingTouchesNoFile) {
  MetricsState state;
  TempDir root;
  flush_metrics(state);
  EXPECT_FALSE(testing::exists(root / ".ravlet"));
}

// A line longer than any event is passed over without being held, however it ends or whatever it
// names, and the lines around it are read.
TEST(EventLog, BadLinesCostOnlyThemselves) {
  TempDir root;
  const std::string too_long =
      line_of(gate_block(9, std::string(EVENT_LINE_MAX_BYTES, 'f'))) + "\r\n" + std::string(EVENT_LINE_MAX_BYTES + 1, 'x');
  std::string text = line_of(gate_block(1, "a")) + "\r\n" + "garbage\n" + "{\"event\":\"gate_block\",\"ts\":\xff\n" +
                     "\n" + too_long + "\n" + line_of(gate_block(2, "b"));
  root.write(".ravlet/local-metrics/events.jsonl", text);
  std::vector<Event> events = read_events(root.path());
  EXPECT_EQ(events, (std::vector<Event>{gate_block(1, "a"), gate_block(2, "b")}));
  EXPECT_EQ(read_gate_session_events(root.path(), std::nullopt), events);
}

TEST(EventLog, AppendAfterATornLineStartsOnANewLine) {
  MetricsState state;
  TempDir root;
  root.write(".ravlet/local-metrics/events.jsonl", line_of(gate_block(1, "a")) + "\n{\"event\":\"gate_bl");
  state.record_event(root.path(), gate_block(2, "b"));
  flush_metrics(state);
  std::vector<Event> events = read_events(root.path());
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].ts, 2u);
}

TEST(EventLog, DamagedTotalsAreKeptAsideAndReplacedByThisFlush) {
  MetricsState state;
  TempDir root;
  root.write(".ravlet/local-metrics/totals.json", "{\"scans\": oops");
  state.record_event(root.path(), gate_block(5, "a"));
  ::testing::internal::CaptureStderr();
  flush_metrics(state);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(load_totals(root.path()).gate_blocks, 1u);
  EXPECT_EQ(testing::read_text(testing::metrics_path(root, "totals.json.bad")), "{\"scans\": oops");
  EXPECT_NE(err.find("totals.json.bad"), std::string::npos);
}

TEST(EventLog, CompactionRunsOnlyAboveTheLimitAndKeepsRecentParseableEvents) {
  const std::uint64_t now = 10'000'000;
  const std::uint64_t cutoff = now - EVENT_RETENTION_SECS;
  const std::uint64_t aged = cutoff - EVENT_COMPACTION_SLACK_SECS - 1;
  std::string old_line = line_of(gate_block(aged, "old"));
  std::string kept_line = line_of(gate_block(cutoff, "kept"));
  // Kept, and written again in the form the log is written in.
  const Event spaced = gate_block(cutoff + 1, "spaced");
  std::string spaced_line = line_of(spaced);
  for (std::size_t at = 0; (at = spaced_line.find(':', at)) != std::string::npos; at += 2) spaced_line.insert(at + 1, " ");
  std::string body = old_line + "\n" + "junk\n" + kept_line + "\n" + spaced_line + "\n";
  auto log_of_size = [&](std::uint64_t size) {
    std::string padding_line = line_of(gate_block(cutoff - 5, "p"));
    std::string text = body;
    while (text.size() + padding_line.size() + 1 < size) text += padding_line + "\n";
    text += std::string(size - text.size() - 1, ' ') + "\n";
    return text;
  };
  TempDir exact;
  exact.write(".ravlet/local-metrics/events.jsonl", log_of_size(EVENT_LOG_COMPACT_BYTES));
  EXPECT_EQ(rewrote(exact.path(), now), false);
  EXPECT_EQ(std::filesystem::file_size(testing::metrics_path(exact, "events.jsonl")), EVENT_LOG_COMPACT_BYTES);

  TempDir over;
  over.write(".ravlet/local-metrics/events.jsonl", log_of_size(EVENT_LOG_COMPACT_BYTES + 1));
  EXPECT_EQ(rewrote(over.path(), now), true);
  EXPECT_EQ(testing::read_text(testing::metrics_path(over, "events.jsonl")), kept_line + "\n" + line_of(spaced) + "\n");

  TempDir early;
  early.write(".ravlet/local-metrics/events.jsonl", log_of_size(EVENT_LOG_COMPACT_BYTES + 1));
  ASSERT_TRUE(compact_event_log(early.path(), EVENT_RETENTION_SECS - 1));
  EXPECT_GT(read_events(early.path()).size(), 2u);
}

// A log past the limit is rewritten once its oldest event has stood a day past retention, or its
// first line holds no event; the log is read no further than its first event dated no later than
// now, and those dated later, however many, hold nothing back.
TEST(EventLog, CompactionWaitsForADaysWorthOfAgedEvents) {
  const std::uint64_t now = 10'000'000;
  const std::uint64_t cutoff = now - EVENT_RETENTION_SECS;
  const std::uint64_t aged = cutoff - EVENT_COMPACTION_SLACK_SECS - 1;
  const std::string future = line_of(gate_block(now + 86'400 * 365, "future")) + "\n";
  const std::string kept = line_of(gate_block(cutoff + 5, "k")) + "\n";
  const std::string stale = line_of(gate_block(aged, "stale")) + "\n";
  std::string many_ahead;
  while (many_ahead.size() <= EVENT_LINE_MAX_BYTES) many_ahead += future;
  struct Case {
    const char* name;
    std::string first;
    bool left;
  };
  const Case cases[] = {
      {"the first event kept", line_of(gate_block(cutoff, "first")) + "\n", true},
      {"the first event aged out less than a day ago", line_of(gate_block(cutoff - 1, "first")) + "\n", true},
      {"the first event a day past retention", line_of(gate_block(aged, "first")) + "\n", false},
      {"a first line of no event", "torn {\n", false},
      {"a first line longer than any event", std::string(EVENT_LINE_MAX_BYTES + 1, 'x') + "\n", false},
      {"dated later than now, then a kept event", future + kept, true},
      {"dated later than now, then an aged one", future + stale, false},
      {"more dated later than a line may hold, then an aged one", many_ahead + stale, false},
  };
  for (const Case& c : cases) {
    TempDir root;
    std::string log = c.first + stale;
    while (log.size() <= EVENT_LOG_COMPACT_BYTES) log += kept;
    root.write(".ravlet/local-metrics/events.jsonl", log);
    EXPECT_EQ(rewrote(root.path(), now), !c.left) << c.name;
    const std::string after = testing::read_text(testing::metrics_path(root, "events.jsonl"));
    EXPECT_EQ(after == log, c.left) << c.name;
    if (!c.left) {
      EXPECT_EQ(after.find("stale"), std::string::npos) << c.name;
      EXPECT_EQ(after.starts_with(future), c.first.starts_with(future)) << c.name;
    }
  }

  // Rewritten once, the log waits for the next day's worth, not the next second's.
  TempDir root;
  std::string log = stale;
  for (std::uint64_t ts = cutoff - 100; log.size() <= 2 * EVENT_LOG_COMPACT_BYTES; ++ts) {
    log += line_of(gate_block(ts, "k")) + "\n";
  }
  root.write(".ravlet/local-metrics/events.jsonl", log);
  EXPECT_EQ(rewrote(root.path(), now), true);
  EXPECT_EQ(rewrote(root.path(), now + 3), false);
  EXPECT_EQ(rewrote(root.path(), now + EVENT_COMPACTION_SLACK_SECS + 1), true);
}

// The gate's records of one session are found however its lines fall in the pieces the log is
// read in, and nothing that merely mentions the session is taken for one.
TEST(EventLog, ASessionsGateRecordsAreReadWithoutTheRest) {
  auto block = [](std::optional<std::string> scope, std::string print) {
    return Event{7, "1-1", "main", GateBlockEvent{std::move(scope), {std::move(print)}}};
  };
  auto start = [](std::string scope, std::string commit, std::optional<std::string> repository) {
    return Event{8, "1-1", "main", GateSessionEvent{std::move(scope), std::move(commit), std::move(repository)}};
  };
  // A line longer than a piece read at once, and one a piece ends inside.
  const std::string long_print(200'000, 'a');
  const std::string padding(65536 - 40, ' ');
  const std::string log =
      line_of(block("session:s", "1")) + "\n" + line_of(block("session:t", "2")) + "\n" +
      line_of(block(std::nullopt, "3")) + "\r\n" + line_of(start("session:s", std::string(40, 'c'), "libs/sub")) +
      "\n" + padding + "\n" + line_of(block("session:s", long_print)) + "\n" +
      // The session's key in another member, and a line torn in two, are no records of it.
      line_of(Event{9, "session:s", "main", GateBlockEvent{"session:u", {"4"}}}) + "\n" +
      R"({"event":"gate_block","ts":1,"scope":"session:s","finger)" + "\n" +
      R"({"event": "gate_block", "ts": 1, "session": "x", "branch": "b", "scope": "session:s", "fingerprints": ["5"]})";
  struct Case {
    std::optional<std::string> scope;
    std::vector<Event> want;
  };
  const Case cases[] = {
      {"session:s",
       {block("session:s", "1"), start("session:s", std::string(40, 'c'), "libs/sub"), block("session:s", long_print),
        Event{1, "x", "b", GateBlockEvent{"session:s", {"5"}}}}},
      {"session:t", {block("session:t", "2")}},
      {std::nullopt, {block(std::nullopt, "3")}},
      {"session:none", {}},
  };
  TempDir root;
  root.write(".ravlet/local-metrics/events.jsonl", log);
  for (const Case& c : cases) {
    EXPECT_EQ(read_gate_session_events(root.path(), c.scope), c.want) << c.scope.value_or("(none)");
  }
  TempDir empty;
  EXPECT_TRUE(read_gate_session_events(empty.path(), "session:s").empty());
}

TEST(EventLog, FlushThatGivesUpOnTheLockKeepsItsEventsPending) {
  MetricsState state;
  TempDir root;
  auto held = acquire_metrics_lock(root.path(), "flush.lock");
  ASSERT_TRUE(held);
  state.record_event(root.path(), gate_block(5, "a"));
  ::testing::internal::CaptureStderr();
  flush_metrics(state);
  std::string err = ::testing::internal::GetCapturedStderr();
  std::string lock_path = testing::metrics_path(root, "flush.lock");
  EXPECT_NE(err.find("[ravlet metrics] acquiring flush lock: gave up acquiring exclusive lock on " + lock_path +
                     " after 10s (held by another process?)\n"),
            std::string::npos)
      << err;
  EXPECT_FALSE(testing::exists(testing::metrics_path(root, "events.jsonl")));
  held->release();
  flush_metrics(state);
  EXPECT_EQ(read_events(root.path()).size(), 1u);
  EXPECT_EQ(state.session_totals(root.path()).totals.gate_blocks, 1u);
}

}  // namespace
}  // namespace ravlet::metrics
