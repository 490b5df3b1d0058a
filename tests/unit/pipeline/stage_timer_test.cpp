/*
 * Checks the text of the [timing] lines the pipeline prints and the conversion from clock points
 * to milliseconds. Each format function gets its numbers as arguments, and its whole output string
 * is compared, so the spacing, the single decimal and the closing newline all count.
 */
#include "pipeline/stage_timer.h"

#include <gtest/gtest.h>

namespace ravlet {
namespace {

TEST(TimingLinesTest, StageLinePadsTheNameAndRightAlignsTheLap) {
  struct Case {
    std::string_view stage;
    double lap_ms;
    double cumulative_ms;
    std::string_view expected;
  };
  const Case cases[] = {
      {"crawl", 3.14159, 3.14159, "[timing] crawl        3.1ms  (cumulative 3.1ms)\n"},
      {"analyze", 0.04, 1234.56, "[timing] analyze      0.0ms  (cumulative 1234.6ms)\n"},
      // A name longer than the column is written whole.
      {"fingerprint", 12.25, 40.0, "[timing] fingerprint    12.2ms  (cumulative 40.0ms)\n"},
      // A lap wider than its column pushes the line out rather than being cut.
      {"parse", 12345678.9, 12345678.9, "[timing] parse    12345678.9ms  (cumulative 12345678.9ms)\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_stage_line(c.stage, c.lap_ms, c.cumulative_ms), c.expected) << c.stage;
}

TEST(TimingLinesTest, WorkAndReportLines) {
  // The fields are counted in microseconds and shown as milliseconds: read 1500 gives 1.5ms, hash
  // 49 gives 0.0ms and walk 123456 gives 123.5ms.
  EXPECT_EQ(format_parse_work_line({.read = 1500, .hash = 49, .tree = 2'000'000, .depth = 0, .walk = 123456}),
            "[timing] parse-work read=1.5ms hash=0.0ms tree=2000.0ms depth=0.0ms walk=123.5ms (CPU-sum)\n");
  EXPECT_EQ(format_graph_impact_line(3, 4, 6, 1), "[timing] graph-impact callers=3 callees=4 total=6 unmapped=1\n");
  // The value is right-aligned, so 0.2ms and 123.5ms end in the same column.
  EXPECT_EQ(format_report_timing_line(0.25), "[timing] report               0.2ms\n");
  EXPECT_EQ(format_report_timing_line(123.45), "[timing] report             123.5ms\n");
}

TEST(TimingLinesTest, MillisecondsKeepTheFraction) {
  const auto start = platform::MonotonicClock::time_point{};
  // 2'500'250 microseconds must give exactly 2500.25, not a whole number of milliseconds.
  EXPECT_DOUBLE_EQ(milliseconds_between(start, start + std::chrono::microseconds(2'500'250)), 2500.25);
}

}  // namespace
}  // namespace ravlet
