/*
 * Gives names to the selection enums, lists the report paths that are not valid UTF-8, and writes
 * the report as pretty JSON or as a short text summary. Reason names come from one table indexed
 * by the enum value. The summary shows test paths relative to a display root, decoded lossily with
 * control characters escaped.
 */
#include "kestrove/selection_plan.h"

#include <array>

#include <algorithm>

#include <fmt/format.h>

#include "util/json_write.h"
#include "util/path_components.h"
#include "util/path_order.h"
#include "util/utf8_text.h"

namespace ravlet {
namespace {

// Largest number of selected tests listed one per line in the summary.
constexpr std::size_t kSummaryTestLines = 20;

struct ReasonNames {
  std::string_view json;
  std::string_view display;
};

// Indexed by the SelectionReason value, so the rows must stay in enum order from changed_test (0)
// to safety_fallback (5).
constexpr std::array<ReasonNames, 6> kReasonNames = {{
    {"changed_test", "ChangedTest"},
    {"direct_dependency", "DirectDependency"},
    {"transitive_dependency", "TransitiveDependency"},
    {"dynamic_import", "DynamicImport"},
    {"full_requested", "FullRequested"},
    {"safety_fallback", "SafetyFallback"},
}};

void write_texts(JsonWriter& writer, const std::vector<std::string>& texts) {
  writer.begin_array();
  for (const std::string& text : texts) writer.text(text);
  writer.end_array();
}

// With root "/repo", the path "/repo/tests/a.py" shows as "tests/a.py" in platform spelling. A
// path outside the root, or equal to it, leaves no components below the root and is shown whole.
std::string display_path(const std::string& path, std::string_view root) {
  std::optional<std::vector<std::string_view>> below = components_after_prefix(path, root);
  std::string text = below && !below->empty() ? platform_path_spelling(join_path_components(*below)) : path;
  return escape_control_characters(decode_utf8_lossy(text));
}

}  // namespace

std::string_view runner_text(TestRunner runner) {
  switch (runner) {
    case TestRunner::pytest: return "pytest";
    case TestRunner::vitest: return "vitest";
    case TestRunner::jest: return "jest";
  }
  // Fallback for a value outside the enumerators.
  return "pytest";
}

// The enum value indexes the table directly, with no range check.
std::string_view reason_json_text(SelectionReason reason) { return kReasonNames[static_cast<std::size_t>(reason)].json; }

std::string_view reason_display_name(SelectionReason reason) {
  return kReasonNames[static_cast<std::size_t>(reason)].display;
}

// Checks the repository, the changed files, the selected files, and each invocation's root,
// program and tests; prefix arguments and fallback reasons are not checked.
std::vector<std::string> SelectionReport::paths_not_utf8() const {
  std::vector<std::string> paths;
  const auto note = [&](const std::string& path) {
    if (!is_valid_utf8(path)) paths.push_back(path);
  };
  note(repository);
  for (const std::string& file : changed_files) note(file);
  for (const SelectedTest& test : selected) note(test.file);
  for (const RunnerInvocation& invocation : runners) {
    note(invocation.root);
    note(invocation.program);
    for (const std::string& test : invocation.tests) note(test);
  }
  std::sort(paths.begin(), paths.end(), PathOrder{});
  // Sorting first brings equal paths together, so unique leaves each path once.
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  return paths;
}

std::string SelectionReport::serialize() const {
  std::string text;
  // JSON layout is pretty, and any bad UTF-8 is replaced rather than failing the write.
  JsonWriter writer(text, JsonLayout::pretty, BadUtf8::replace);
  writer.begin_object();
  writer.key("repository").text(repository);
  writer.key("changed_files");
  write_texts(writer, changed_files);
  writer.key("discovered_tests").unsigned_number(discovered_tests);
  writer.key("selected");
  writer.begin_array();
  for (const SelectedTest& test : selected) {
    writer.begin_object();
    writer.key("file").text(test.file);
    writer.key("runner").text(runner_text(test.runner));
    writer.key("reason").text(reason_json_text(test.reason));
    writer.key("distance").unsigned_number(test.distance);
    writer.end_object();
  }
  writer.end_array();
  writer.key("runners");
  writer.begin_array();
  for (const RunnerInvocation& invocation : runners) {
    writer.begin_object();
    writer.key("kind").text(runner_text(invocation.kind));
    writer.key("root").text(invocation.root);
    writer.key("program").text(invocation.program);
    writer.key("prefix_args");
    write_texts(writer, invocation.prefix_args);
    writer.key("tests");
    write_texts(writer, invocation.tests);
    writer.end_object();
  }
  writer.end_array();
  writer.key("full_suite").boolean(full_suite);
  writer.key("fallback_reasons");
  write_texts(writer, fallback_reasons);
  writer.key("unresolved_dynamic_imports").unsigned_number(unresolved_dynamic_imports);
  writer.key("selection_ms").unsigned_number(selection_ms);
  writer.end_object();
  return text;
}

std::string format_selection_summary(const SelectionReport& report, std::string_view display_root) {
  // For example: "ravlet kestrove: 3 / 40 tests selected (affected) in 12ms".
  std::string text = fmt::format("ravlet kestrove: {} / {} tests selected ({}) in {}ms\n", report.selected.size(),
                                 report.discovered_tests, report.full_suite ? "full safety fallback" : "affected",
                                 report.selection_ms);
  for (const std::string& reason : report.fallback_reasons) text += fmt::format("  safety: {}\n", reason);
  for (const RunnerInvocation& invocation : report.runners) {
    text += fmt::format("  {}: {} test file(s)\n", runner_text(invocation.kind), invocation.tests.size());
  }
  // Tests are listed in report order, at most kSummaryTestLines of them.
  const std::size_t shown = std::min(report.selected.size(), kSummaryTestLines);
  for (std::size_t index = 0; index < shown; ++index) {
    const SelectedTest& test = report.selected[index];
    text += fmt::format("    {}  {} (distance {})\n", display_path(test.file, display_root),
                        reason_display_name(test.reason), test.distance);
  }
  if (report.selected.size() > kSummaryTestLines) {
    // With 25 selected tests, 20 are listed and then "… 5 more".
    text += fmt::format("    \u2026 {} more\n", report.selected.size() - kSummaryTestLines);
  }
  // The final newline is trimmed so the summary has no trailing newline.
  return std::string(trim_white_space_end(text));
}

}  // namespace ravlet
