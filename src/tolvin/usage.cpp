/*
 * Turns a value report, the JSON that build_value_report returns, into the output of `ravlet
 * tolvin report`: either a short text summary or the pretty-printed JSON itself. The helpers read
 * the report defensively, so a missing key, a wrong type or a negative number counts as absent and
 * the summary never fails. print_value_report builds a metrics state and scan context of its own,
 * writes any hiding notices to stderr, builds the report and prints it. run_tolvin_report wraps
 * that call in platform::out_of_memory_as_error.
 */
#include "tolvin/usage.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "findings/diagnostic.h"
#include "metrics/state.h"
#include "platform/console.h"
#include "platform/input_limit.h"
#include "platform/stdout_line.h"
#include "scan_context/scan_context.h"
#include "tolvin/triage_suppression.h"
#include "tolvin/value_report.h"
#include "util/json_write.h"

namespace ravlet {
namespace {

using nlohmann::json;

// Null when `object` is not an object or lacks `key`, so lookups chained through a missing section
// stay null instead of throwing.
const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Takes unsigned numbers and signed numbers of zero or more; a float, a negative number or a null
// pointer gives nothing. Example: -3 gives nullopt and 7 gives 7.
std::optional<std::uint64_t> non_negative(const json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  return std::nullopt;
}

// Uses gate_conversion.resolved when it is a non-negative integer; otherwise sums the `count` of
// each all_time.resolved_by_detector entry, with bad entries counted as 0. Example: when nothing
// was blocked, gate_conversion is {"blocked_findings": 0} with no "resolved", so the sum is used.
std::uint64_t fixed_count(const json& report) {
  if (const json* conversion = member(report, "gate_conversion")) {
    if (auto resolved = non_negative(member(*conversion, "resolved"))) return *resolved;
  }
  std::uint64_t sum = 0;
  if (const json* all_time = member(report, "all_time")) {
    if (const json* by_detector = member(*all_time, "resolved_by_detector"); by_detector && by_detector->is_object())
      for (const auto& [key, entry] : by_detector->items()) sum += non_negative(member(entry, "count")).value_or(0);
  }
  return sum;
}

}  // namespace

// A missing or malformed count shows as 0, while the mean resolution line and the privacy line are
// left out entirely when absent.
std::string render_value_summary(const json& report) {
  std::uint64_t scans = 0;
  if (const json* all_time = member(report, "all_time")) scans = non_negative(member(*all_time, "scans")).value_or(0);
  std::uint64_t stale = 0;
  if (const json* rows = member(report, "stale_findings"); rows && rows->is_array()) stale = rows->size();
  std::optional<double> mean_days;
  if (const json* days = member(report, "mean_resolution_days")) {
    if (const json* overall = member(*days, "_overall"); overall && overall->is_number())
      mean_days = overall->get<double>();
  }
  std::string text = "ravlet tolvin report\n";
  text += fmt::format("  scans recorded: {}\n", scans);
  text += fmt::format("  findings fixed after Ravlet reported them: {}\n", fixed_count(report));
  text += fmt::format("  stale findings awaiting triage: {}\n", stale);
  if (mean_days) text += fmt::format("  mean time to resolution: {:.2f} day(s)\n", *mean_days);
  if (const json* privacy = member(report, "privacy"); privacy && privacy->is_string())
    text += fmt::format("  {}\n", privacy->get<std::string>());
  return text;
}

namespace {

Status print_value_report(const std::string& root, bool json_output, const ScanEnvironment& environment) {
  metrics::MetricsState state;
  // A command keeps nothing between scans.
  const ScanContext context(root, environment, nullptr);
  // The report leaves out what the configuration accepts: what changes that is told, as a scan
  // tells it. Its lines stand for those the configuration's steps would write.
  context.config().hiding_notices_shown();
  // Notices go to stderr before the report is built, so stdout holds only the report and JSON
  // output stays parseable.
  if (std::optional<std::string> notices = format_diagnostic_lines(hiding_notices(context, nullptr))) {
    platform::write_stderr(*notices + "\n");
  }
  json report = build_value_report(state, context);
  if (json_output) {
    std::string text;
    JsonWriter writer(text, JsonLayout::pretty, BadUtf8::refuse);
    writer.value(report);
    // A value the writer refuses under BadUtf8::refuse fails the command with context, and nothing
    // is printed.
    if (Status written = writer.status(); !written) return std::move(written).context("serializing tolvin report");
    return print_stdout_line(text);
  }
  return print_stdout_line(render_value_summary(report));
}

}  // namespace

Status run_tolvin_report(const std::string& root, bool json_output, const ScanEnvironment& environment) {
  return platform::out_of_memory_as_error([&] { return print_value_report(root, json_output, environment); });
}

}  // namespace ravlet
