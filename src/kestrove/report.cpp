/*
 * Builds the output of a selection run: SelectionReport::serialize writes the report as indented
 * JSON, and format_selection_summary writes a short text summary. Runner kinds and selection
 * reasons map to fixed texts through runner_text and kReasonNames. JSON paths go through
 * PathWriter, which fails the whole serialization at the first path that is not valid UTF-8. The
 * summary instead shows each path relative to a root, with bad bytes replaced and control
 * characters escaped.
 */
#include "kestrove/report.h"

#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "util/path_components.h"
#include "util/utf8_text.h"

namespace ravlet {
namespace {

constexpr std::string_view kInvalidPathText = "path contains invalid UTF-8 characters";
// With 25 selected tests, 20 are listed, followed by "… 5 more".
constexpr std::size_t kSummaryTestLines = 20;

struct ReasonNames {
  std::string_view json;
  std::string_view display;
};

// reason_json_text and reason_display_name index this array by the reason's integer value, so each
// row must sit at the index of its enumerator.
constexpr std::array<ReasonNames, 6> kReasonNames = {{
    {"changed_test", "ChangedTest"},
    {"direct_dependency", "DirectDependency"},
    {"transitive_dependency", "TransitiveDependency"},
    {"dynamic_import", "DynamicImport"},
    {"full_requested", "FullRequested"},
    {"safety_fallback", "SafetyFallback"},
}};

using Json = nlohmann::ordered_json;

// A path is written only when it is valid text; the first one that is not fails the whole report.
struct PathWriter {
  bool failed = false;
  Json operator()(const std::string& path) {
    // Once set, `failed` stays set, so every later path is written as null.
    if (!is_valid_utf8(path)) failed = true;
    return failed ? Json() : Json(path);
  }
  Json list(const std::vector<std::string>& paths) {
    Json array = Json::array();
    for (const std::string& path : paths) array.push_back((*this)(path));
    return array;
  }
};

// A path below `root` is shown as its components below `root`, joined. A path equal to `root`, or
// outside it, is shown whole.
std::string display_path(const std::string& path, std::string_view root) {
  std::optional<std::vector<std::string_view>> below = components_after_prefix(path, root);
  std::string text = below && !below->empty() ? join_path_components(*below) : path;
  return escape_control_characters(decode_utf8_lossy(text));
}

}  // namespace

std::string_view runner_text(TestRunner runner) {
  switch (runner) {
    case TestRunner::pytest: return "pytest";
    case TestRunner::vitest: return "vitest";
    case TestRunner::jest: return "jest";
  }
  // Reached only for a value that is not one of the three enumerators.
  return "pytest";
}

std::string_view reason_json_text(SelectionReason reason) { return kReasonNames[static_cast<std::size_t>(reason)].json; }

std::string_view reason_display_name(SelectionReason reason) {
  return kReasonNames[static_cast<std::size_t>(reason)].display;
}

// ordered_json keeps keys in insertion order, so the output fields follow these assignments.
// Non-path strings such as `prefix_args` are written directly, and dump's replace handler
// substitutes any invalid UTF-8 in them instead of throwing.
Expected<std::string> SelectionReport::serialize() const {
  PathWriter path;
  Json document = Json::object();
  document["repository"] = path(repository);
  document["changed_files"] = path.list(changed_files);
  document["discovered_tests"] = discovered_tests;
  Json selected_array = Json::array();
  for (const SelectedTest& test : selected) {
    Json entry = Json::object();
    entry["file"] = path(test.file);
    entry["runner"] = runner_text(test.runner);
    entry["reason"] = reason_json_text(test.reason);
    entry["distance"] = test.distance;
    selected_array.push_back(std::move(entry));
  }
  document["selected"] = std::move(selected_array);
  Json runner_array = Json::array();
  for (const RunnerInvocation& invocation : runners) {
    Json entry = Json::object();
    entry["kind"] = runner_text(invocation.kind);
    entry["root"] = path(invocation.root);
    entry["program"] = path(invocation.program);
    entry["prefix_args"] = invocation.prefix_args;
    entry["tests"] = path.list(invocation.tests);
    runner_array.push_back(std::move(entry));
  }
  document["runners"] = std::move(runner_array);
  document["full_suite"] = full_suite;
  document["fallback_reasons"] = fallback_reasons;
  document["unresolved_dynamic_imports"] = unresolved_dynamic_imports;
  document["selection_ms"] = selection_ms;
  // Checked after the whole document is built, so a bad path in any field fails the result and no
  // partial JSON is returned.
  if (path.failed) return Error(std::string(kInvalidPathText));
  return document.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string format_selection_summary(const SelectionReport& report, std::string_view display_root) {
  std::string text = fmt::format("ravlet kestrove: {} / {} tests selected ({}) in {}ms\n", report.selected.size(),
                                 report.discovered_tests, report.full_suite ? "full safety fallback" : "affected",
                                 report.selection_ms);
  for (const std::string& reason : report.fallback_reasons) text += fmt::format("  safety: {}\n", reason);
  for (const RunnerInvocation& invocation : report.runners) {
    text += fmt::format("  {}: {} test file(s)\n", runner_text(invocation.kind), invocation.tests.size());
  }
  const std::size_t shown = std::min(report.selected.size(), kSummaryTestLines);
  for (std::size_t index = 0; index < shown; ++index) {
    const SelectedTest& test = report.selected[index];
    text += fmt::format("    {}  {} (distance {})\n", display_path(test.file, display_root),
                        reason_display_name(test.reason), test.distance);
  }
  if (report.selected.size() > kSummaryTestLines) {
    text += fmt::format("    \u2026 {} more\n", report.selected.size() - kSummaryTestLines);
  }
  // Drops the last line's newline, so the summary ends without one.
  return std::string(trim_white_space_end(text));
}

}  // namespace ravlet
