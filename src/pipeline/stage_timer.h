#pragma once
// The "[timing]" lines on standard error: one per finished stage of a scan, and a few lines
// about the work inside the stages. The command's door decides from RAVLET_TIMING whether they
// appear.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace ravlet {

enum class TimingLines : std::uint8_t {
  off,
  stages,
  // The smell detectors' own time as well: asked for by name (RAVLET_TIMING=smells), so that the
  // stage lines stay as they are for every other value.
  stages_and_smells,
};

// Laps between stage lines of one scan.
class StageTimer {
 public:
  explicit StageTimer(bool enabled);

  bool enabled() const { return enabled_; }

  // Prints the line of the stage that just ended and starts the next lap; nothing when disabled.
  void record_stage(std::string_view stage);

 private:
  platform::MonotonicClock::time_point start_;
  platform::MonotonicClock::time_point last_;
  bool enabled_;
};

// The parse work counters taken at the end of parsing, in microseconds summed over threads.
struct ParseWork {
  std::uint64_t read = 0;
  std::uint64_t hash = 0;
  std::uint64_t tree = 0;
  std::uint64_t depth = 0;
  std::uint64_t walk = 0;
};

// Milliseconds from `from` to `to`, with the sub-millisecond fraction.
double milliseconds_between(platform::MonotonicClock::time_point from, platform::MonotonicClock::time_point to);

// Each line ends with a line feed.
std::string format_stage_line(std::string_view stage, double lap_ms, double cumulative_ms);
std::string format_parse_work_line(const ParseWork& work);
std::string format_graph_impact_line(std::size_t callers, std::size_t callees, std::size_t total,
                                     std::size_t unmapped);
// What the graph's source-root searches asked of the file system's probes (PathProbes).
std::string format_graph_roots_line(std::uint64_t questions, std::uint64_t path_bytes);
// What the search for the names earlier versions gave the modules asked, as the line above.
std::string format_earlier_names_line(std::uint64_t questions, std::uint64_t path_bytes);
// The wall time of the smell detectors, which run beside the other analyses inside "analyze".
std::string format_smell_timing_line(double ms);
// The scan command's own line for narrowing and rendering the report.
std::string format_report_timing_line(double ms);

inline constexpr std::string_view kAnalysisCacheDisabledLine = "[timing] analysis-cache disabled\n";

}  // namespace ravlet
