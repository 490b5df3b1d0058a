/*
 * Times a scan's stages and formats the "[timing]" lines written to standard error. A `StageTimer`
 * keeps the moment it was built and the moment of its last stage line. The other functions only
 * format counters or durations that their callers pass in.
 */
#include "pipeline/stage_timer.h"

#include <chrono>

#include <fmt/format.h>

#include "platform/console.h"

namespace ravlet {

StageTimer::StageTimer(bool enabled)
    : start_(platform::MonotonicClock::now()), last_(start_), enabled_(enabled) {}

// The lap runs from the previous stage line, or from construction for the first one. The
// cumulative time always runs from construction.
void StageTimer::record_stage(std::string_view stage) {
  if (!enabled_) return;
  const auto now = platform::MonotonicClock::now();
  platform::write_stderr(format_stage_line(stage, milliseconds_between(last_, now), milliseconds_between(start_, now)));
  last_ = now;
}

// Whole seconds and leftover nanoseconds are converted apart and then summed. For 1,500,250,000 ns
// this gives seconds 1 and nanoseconds 500,250,000, so (1 + 0.50025) × 1000 = 1500.25 ms.
double milliseconds_between(platform::MonotonicClock::time_point from, platform::MonotonicClock::time_point to) {
  const auto elapsed = to - from;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - seconds);
  return (static_cast<double>(seconds.count()) + static_cast<double>(nanoseconds.count()) / 1e9) * 1000.0;
}

// The stage name is left-aligned in eight columns. The lap is right-aligned in seven columns with
// one decimal, so the lap values of successive stages line up.
std::string format_stage_line(std::string_view stage, double lap_ms, double cumulative_ms) {
  return fmt::format("[timing] {:<8} {:>7.1f}ms  (cumulative {:.1f}ms)\n", stage, lap_ms, cumulative_ms);
}

// Each counter is in microseconds and is divided by 1000 for display, so 2500 prints as 2.5ms. The
// times are summed over threads, so they can exceed the wall time of parsing.
std::string format_parse_work_line(const ParseWork& work) {
  auto ms = [](std::uint64_t microseconds) { return static_cast<double>(microseconds) / 1000.0; };
  return fmt::format("[timing] parse-work read={:.1f}ms hash={:.1f}ms tree={:.1f}ms depth={:.1f}ms walk={:.1f}ms (CPU-sum)\n",
                     ms(work.read), ms(work.hash), ms(work.tree), ms(work.depth), ms(work.walk));
}

std::string format_graph_impact_line(std::size_t callers, std::size_t callees, std::size_t total,
                                     std::size_t unmapped) {
  return fmt::format("[timing] graph-impact callers={} callees={} total={} unmapped={}\n", callers, callees, total,
                     unmapped);
}

std::string format_graph_roots_line(std::uint64_t questions, std::uint64_t path_bytes) {
  return fmt::format("[timing] graph-roots questions={} path-bytes={}\n", questions, path_bytes);
}

std::string format_earlier_names_line(std::uint64_t questions, std::uint64_t path_bytes) {
  return fmt::format("[timing] earlier-names questions={} path-bytes={}\n", questions, path_bytes);
}

std::string format_smell_timing_line(double ms) { return fmt::format("[timing] smells {:.1f}ms (inside analyze)\n", ms); }

std::string format_report_timing_line(double ms) { return fmt::format("[timing] report           {:>7.1f}ms\n", ms); }

}  // namespace ravlet
