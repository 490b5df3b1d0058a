#include "mcp/tools/scan_tool.h"

#include <array>
#include <cmath>
#include <exception>
#include <limits>
#include <utility>

#include <fmt/format.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_group.h>

#include <nlohmann/json.hpp>

#include "findings/diagnostic.h"
#include "git_files/repository_top.h"
#include "mcp/scans/scan_runners.h"
#include "mcp/scans/server_metrics.h"
#include "mcp/scans/server_scans.h"
#include "mcp/tools/tools.h"
#include "platform/paths.h"
#include "reporter/report_json.h"
#include "reporter/report_walk.h"
#include "util/json_write.h"
#include "util/utf8_text.h"

namespace ravlet::mcp {
namespace {

constexpr std::string_view kUnsignedWanted = "usize";
constexpr std::string_view kStringWanted = "a string";
constexpr std::string_view kBooleanWanted = "a boolean";
constexpr std::string_view kArgumentsWanted = "struct ScanArgs";
constexpr std::size_t kScanArgsFields = 5;

// The shortest decimal that reads back as `value`, never in exponent form, ".0" on whole numbers.
std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string shortest = fmt::format("{}", value);
  std::size_t exponent_at = shortest.find('e');
  if (exponent_at != std::string::npos) {
    std::string mantissa = shortest.substr(0, exponent_at);
    int exponent = std::stoi(shortest.substr(exponent_at + 1));
    bool negative = !mantissa.empty() && mantissa[0] == '-';
    if (negative) mantissa.erase(0, 1);
    std::string digits;
    int point = 0;
    for (char c : mantissa) {
      if (c == '.') {
        point = static_cast<int>(digits.size());
        continue;
      }
      digits += c;
    }
    if (mantissa.find('.') == std::string::npos) point = static_cast<int>(digits.size());
    point += exponent;
    std::string expanded;
    if (point <= 0) {
      expanded = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (point >= static_cast<int>(digits.size())) {
      expanded = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
      expanded = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    }
    shortest = (negative ? "-" : "") + expanded;
  }
  if (shortest.find('.') == std::string::npos) shortest += ".0";
  return shortest;
}

std::string found_text(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", float_text(value.get<double>()));
    case Json::value_t::string: return "string " + quote_text_literal(value.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    default: return "map";
  }
}

std::string invalid_type(const Json& value, std::string_view wanted) {
  return fmt::format("invalid type: {}, expected {}", found_text(value), wanted);
}

using FieldResult = std::optional<std::string>;  // the failure message, if any

FieldResult read_unsigned(const Json& value, std::uint64_t& target) {
  if (value.is_number_unsigned()) {
    target = value.get<std::uint64_t>();
    return std::nullopt;
  }
  if (value.is_number_integer()) {
    std::int64_t signed_value = value.get<std::int64_t>();
    if (signed_value >= 0) {
      target = static_cast<std::uint64_t>(signed_value);
      return std::nullopt;
    }
    return fmt::format("invalid value: integer `{}`, expected {}", signed_value, kUnsignedWanted);
  }
  return invalid_type(value, kUnsignedWanted);
}

FieldResult read_boolean(const Json& value, bool& target) {
  if (!value.is_boolean()) return invalid_type(value, kBooleanWanted);
  target = value.get<bool>();
  return std::nullopt;
}

// Field order matters for the array form.
FieldResult read_field(std::size_t field, const Json& value, ScanArgs& args) {
  switch (field) {
    case 0:
      if (!value.is_string()) return invalid_type(value, kStringWanted);
      args.path = value.get<std::string>();
      return std::nullopt;
    case 1: {
      if (value.is_null()) {
        args.threshold.reset();
        return std::nullopt;
      }
      std::uint64_t threshold = 0;
      if (FieldResult failure = read_unsigned(value, threshold)) return failure;
      args.threshold = threshold;
      return std::nullopt;
    }
    case 2: return read_unsigned(value, args.limit);
    case 3: return read_boolean(value, args.diff);
    default: return read_boolean(value, args.record);
  }
}

constexpr std::string_view kFieldNames[kScanArgsFields] = {"path", "threshold", "limit", "diff", "record"};

}  // namespace

std::variant<ScanArgs, std::string> ScanArgs::deserialize(const Json& arguments) {
  ScanArgs args;
  if (arguments.is_object()) {
    // A generic object holds its members in ascending key order, so the smallest wrong key is reported.
    for (auto member = arguments.begin(); member != arguments.end(); ++member) {
      for (std::size_t field = 0; field < kScanArgsFields; ++field) {
        if (member.key() != kFieldNames[field]) continue;
        if (FieldResult failure = read_field(field, member.value(), args)) return std::move(*failure);
      }
    }
    return args;
  }
  if (arguments.is_array()) {
    if (arguments.size() > kScanArgsFields) {
      return fmt::format("invalid length {}, expected fewer elements in array", arguments.size());
    }
    for (std::size_t field = 0; field < arguments.size(); ++field) {
      if (FieldResult failure = read_field(field, arguments[field], args)) return std::move(*failure);
    }
    return args;
  }
  return invalid_type(arguments, kArgumentsWanted);
}

std::optional<std::string> subdirectory_scope_warning(const std::string& path) {
  Expected<std::string> canonical = platform::canonical_path(path);
  if (!canonical) return std::nullopt;
  const std::optional<std::string> top = enclosing_repository_top(*canonical, UnsureGitEntry::passed_over);
  if (!top || *top == *canonical) return std::nullopt;
  return fmt::format(
      "WARNING: '{}' is a subdirectory of the repository at '{}'. Dead-code, cycle, and boundary analysis are "
      "only correct over the full import graph \u2014 findings below may include false dead-code positives and "
      "miss cross-module issues. Rerun with path='{}' unless a partial view is intentional.",
      *canonical, *top, *top);
}

namespace {

// One finding list as the whole document would print it at depth 1. Records are printed in
// parallel, since a large repository has thousands of them.
template <typename Record>
std::vector<std::string> print_list(const std::vector<Record>& records) {
  std::vector<std::string> texts(records.size());
  tbb::parallel_for(std::size_t{0}, records.size(), [&](std::size_t index) {
    JsonWriter writer(texts[index], JsonLayout::pretty, BadUtf8::replace, 2);
    ReportRecordWriter(writer).record(records[index]);
  });
  return texts;
}

void append_list(std::string& document, const std::vector<std::string>& texts) {
  if (texts.empty()) {
    document += "[]";
    return;
  }
  document += "[\n";
  for (std::size_t index = 0; index < texts.size(); ++index) {
    if (index > 0) document += ",\n";
    document += "    ";
    document += texts[index];
  }
  document += "\n  ]";
}

}  // namespace

std::string render_tool_scan_result(const AnalysisReport& report) {
  std::array<std::vector<std::string>, kAllPillars.size()> lists;
  tbb::task_group printing;
  for_each_section(report, [&](Pillar pillar, const auto& records) {
    printing.run([&lists, &records, pillar] { lists[static_cast<std::size_t>(pillar)] = print_list(records); });
  });
  printing.wait();

  std::string document = "{\n  \"meta\": ";
  JsonWriter meta(document, JsonLayout::pretty, BadUtf8::replace, 1);
  meta.begin_object();
  meta.key("mode").text(scan_mode_name(report.meta.mode));
  meta.key("boundaries_configured").boolean(report.meta.boundaries_configured);
  if (!report.meta.unmatched_boundary_rules.empty()) {
    meta.key("unmatched_boundary_rules");
    meta.begin_array();
    for (const std::string& rule : report.meta.unmatched_boundary_rules) meta.text(rule);
    meta.end_array();
  }
  meta.end_object();
  std::size_t size = document.size() + 64;
  for (const std::vector<std::string>& texts : lists) {
    for (const std::string& text : texts) size += text.size() + 6;
  }
  document.reserve(size);
  for (Pillar pillar : kAllPillars) {
    document += ",\n  \"";
    document += pillar_name(pillar);
    document += "\": ";
    append_list(document, lists[static_cast<std::size_t>(pillar)]);
  }
  document += "\n}";
  return document;
}

RpcOutcome run_scan_tool(ServerScans& scans, const Json& arguments) {
  std::variant<ScanArgs, std::string> read = ScanArgs::deserialize(arguments);
  if (auto* message = std::get_if<std::string>(&read)) {
    return RpcError{kInvalidParams, fmt::format("invalid arguments: {}", *message)};
  }
  const ScanArgs& args = std::get<ScanArgs>(read);
  const WholeReport whole = args.record ? WholeReport::keep : WholeReport::skip;
  const ScanContext context(args.path, scans.environment, &scans.kept);
  const ScanObserver observer = scans.observer();
  Expected<ScanOutcome> outcome = args.diff
                                      ? run_scan_diff_scoped(context, observer, args.threshold, args.limit, whole)
                                      : run_scan_full(context, observer, args.threshold, args.limit, whole);
  if (!outcome) return tool_result(outcome.error().chain(), true);
  if (args.record) {
    record_scan_metrics(scans, context, *outcome, args.threshold, ScanOrigin::tool);
  }
  std::string text = render_tool_scan_result(outcome->report);

  Json content = Json::array();
  auto item = [](std::string body) {
    Json entry = Json::object();
    entry["type"] = "text";
    entry["text"] = std::move(body);
    return entry;
  };
  if (std::optional<std::string> warning = subdirectory_scope_warning(args.path)) content.push_back(item(std::move(*warning)));
  // The result names such files with U+FFFD; the agent learns that those names open nothing.
  if (std::vector<Diagnostic> names = file_name_diagnostics(outcome->report); !names.empty()) {
    std::string lines;
    for (const Diagnostic& name : names) {
      if (!lines.empty()) lines += '\n';
      lines += format_diagnostic_line(name);
    }
    content.push_back(item(std::move(lines)));
  }
  content.push_back(item(std::move(text)));
  Json result = Json::object();
  result["content"] = std::move(content);
  result["isError"] = false;
  return result;
}

}  // namespace ravlet::mcp
