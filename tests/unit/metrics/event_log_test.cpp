#include "metrics/event_log.h"

#include <filesystem>

#include "metrics/state.h"
#include "metrics/store_dir.h"
#include "store_fixture.h"

namespace ravlet::metrics {
namespace {

using testing::TempDir;
using testing::line_of;

Event gate_block(std::uint64_t ts, std::string print) {
  return Event{ts, "1-1", "main", GateBlockEvent{std::nullopt, {std::move(print)}}};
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

TEST(EventLog, BadLinesCostOnlyThemselves) {
  TempDir root;
  std::string text = line_of(gate_block(1, "a")) + "\r\n" + "garbage\n" + "{\"event\":\"gate_block\",\"ts\":\xff\n" +
                     "\n" + line_of(gate_block(2, "b"));
  root.write(".ravlet/local-metrics/events.jsonl", text);
  std::vector<Event> events = read_events(root.path());
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].ts, 2u);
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
  std::string old_line = line_of(gate_block(cutoff - 1, "old"));
  std::string kept_line = line_of(gate_block(cutoff, "kept"));
  std::string body = old_line + "\n" + "junk\n" + kept_line + "\n";
  auto log_of_size = [&](std::uint64_t size) {
    std::string padding_line = line_of(gate_block(cutoff - 5, "p"));
    std::string text = body;
    while (text.size() + padding_line.size() + 1 < size) text += padding_line + "\n";
    text += std::string(size - text.size() - 1, ' ') + "\n";
    return text;
  };
  TempDir exact;
  exact.write(".ravlet/local-metrics/events.jsonl", log_of_size(EVENT_LOG_COMPACT_BYTES));
  ASSERT_TRUE(compact_event_log(exact.path(), now));
  EXPECT_EQ(std::filesystem::file_size(testing::metrics_path(exact, "events.jsonl")), EVENT_LOG_COMPACT_BYTES);

  TempDir over;
  over.write(".ravlet/local-metrics/events.jsonl", log_of_size(EVENT_LOG_COMPACT_BYTES + 1));
  ASSERT_TRUE(compact_event_log(over.path(), now));
  EXPECT_EQ(testing::read_text(testing::metrics_path(over, "events.jsonl")), kept_line + "\n");

  TempDir early;
  early.write(".ravlet/local-metrics/events.jsonl", log_of_size(EVENT_LOG_COMPACT_BYTES + 1));
  ASSERT_TRUE(compact_event_log(early.path(), EVENT_RETENTION_SECS - 1));
  EXPECT_GT(read_events(early.path()).size(), 2u);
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

TEST(EventLog, RetainRecentKeepsOrder) {
  std::vector<Event> kept = retain_recent_events({gate_block(5, "a"), gate_block(1, "b"), gate_block(9, "c")}, 5);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].ts, 5u);
  EXPECT_EQ(kept[1].ts, 9u);
}

}  // namespace
}  // namespace ravlet::metrics
