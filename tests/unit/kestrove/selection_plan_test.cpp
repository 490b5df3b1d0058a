/*
 * Tests the two ways a SelectionReport is written out: the short summary for people and the JSON
 * record. report_with_tests builds a report of `count` pytest files under /r. A full-suite report
 * carries two fallback reasons and gives every test distance 0; otherwise each test is a direct
 * dependency at distance 1. expected_test_lines builds the file lines the summary should list for
 * such a report. The summary tests cover the cap on listed files, which paths are shortened
 * against a shown root, and escaped control bytes; the serialize tests cover key order and paths
 * that are not UTF-8.
 */
#include "kestrove/selection_plan.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "util/path_components.h"

namespace ravlet {
namespace {

// Every selected file also goes into one pytest runner invocation, and that runner is added only
// when count is above zero, so a report of 0 tests has no runners. selection_ms is fixed at 7 so
// the timing text in the summary is known.
SelectionReport report_with_tests(std::size_t count, bool full_suite) {
  SelectionReport report;
  report.repository = "/r";
  report.discovered_tests = count;
  report.full_suite = full_suite;
  // Only the full-suite report carries reasons, and the summary prints each as a "safety:" line
  // before the runner line.
  if (full_suite) report.fallback_reasons = {"shared pytest fixtures changed", "incomplete parsing could hide an affected test"};
  RunnerInvocation pytest{TestRunner::pytest, "/r", "pytest", {}, {}};
  for (std::size_t index = 0; index < count; ++index) {
    // The {:02} format pads the index to two digits, so index 3 gives /r/tests/test_03.py and the
    // names sort in index order.
    std::string path = fmt::format("/r/tests/test_{:02}.py", index);
    report.selected.push_back(SelectedTest{path, TestRunner::pytest,
                                           full_suite ? SelectionReason::safety_fallback : SelectionReason::direct_dependency,
                                           full_suite ? 0u : 1u});
    pytest.tests.push_back(path);
  }
  if (count > 0) report.runners.push_back(pytest);
  report.selection_ms = 7;
  return report;
}

// Paths are relative to /r and passed through platform_path_spelling, so the expected text uses
// the separator the platform writes. Each line is four spaces, the path, two spaces, the reason's
// name and its distance.
std::string expected_test_lines(std::size_t count, std::string_view reason, int distance) {
  std::string lines;
  for (std::size_t index = 0; index < count; ++index) {
    lines += fmt::format("\n    {}  {} (distance {})", platform_path_spelling(fmt::format("tests/test_{:02}.py", index)),
                         reason, distance);
  }
  return lines;
}

// With 25 files, twenty are listed and then "… 5 more". Exactly 20 lists them all with no tail, 21
// ends in "… 1 more", and zero files gives only the header with no runner line.
TEST(FormatSelectionSummary, ShowsTwentyTestsAndCountsTheRest) {
  EXPECT_EQ(format_selection_summary(report_with_tests(25, true), "/r"),
            "ravlet kestrove: 25 / 25 tests selected (full safety fallback) in 7ms\n"
            "  safety: shared pytest fixtures changed\n"
            "  safety: incomplete parsing could hide an affected test\n"
            "  pytest: 25 test file(s)" +
                expected_test_lines(20, "SafetyFallback", 0) + "\n    \u2026 5 more");
  EXPECT_EQ(format_selection_summary(report_with_tests(20, false), "/r"),
            "ravlet kestrove: 20 / 20 tests selected (affected) in 7ms\n  pytest: 20 test file(s)" +
                expected_test_lines(20, "DirectDependency", 1));
  EXPECT_TRUE(format_selection_summary(report_with_tests(21, false), "/r").ends_with("\n    \u2026 1 more"));
  EXPECT_EQ(format_selection_summary(report_with_tests(0, false), "/r"),
            "ravlet kestrove: 0 / 0 tests selected (affected) in 7ms");
}

// With root /r/sub the file /r/tests/test_00.py is not below it and stays whole; with root
// /r/tests it shortens to test_00.py.
TEST(FormatSelectionSummary, PathsOutsideTheShownRootStayWhole) {
  SelectionReport report = report_with_tests(1, false);
  EXPECT_TRUE(format_selection_summary(report, "/r/sub").ends_with("\n    /r/tests/test_00.py  DirectDependency (distance 1)"));
  EXPECT_TRUE(format_selection_summary(report, "/r/tests").ends_with("\n    test_00.py  DirectDependency (distance 1)"));
}

TEST(FormatSelectionSummary, ControlCharactersInNamesAreEscaped) {
  SelectionReport report = report_with_tests(1, false);
  report.selected[0].file = "/r/tests/test_\x1b[2J.py";
  EXPECT_TRUE(format_selection_summary(report, "/r")
                  .ends_with("\n    " + platform_path_spelling("tests/") + "test_\\u{1b}[2J.py  DirectDependency (distance 1)"));
}

// The expected text fixes the key order and the two-space indentation, and an empty
// fallback_reasons is written as [] on one line.
TEST(SelectionReportSerialize, KeysInRecordOrder) {
  SelectionReport report = report_with_tests(1, false);
  report.changed_files = {"/r/pkg/leaf.py"};
  report.runners[0].prefix_args = {"run"};
  report.unresolved_dynamic_imports = 2;
  EXPECT_EQ(report.serialize(), R"({
  "repository": "/r",
  "changed_files": [
    "/r/pkg/leaf.py"
  ],
  "discovered_tests": 1,
  "selected": [
    {
      "file": "/r/tests/test_00.py",
      "runner": "pytest",
      "reason": "direct_dependency",
      "distance": 1
    }
  ],
  "runners": [
    {
      "kind": "pytest",
      "root": "/r",
      "program": "pytest",
      "prefix_args": [
        "run"
      ],
      "tests": [
        "/r/tests/test_00.py"
      ]
    }
  ],
  "full_suite": false,
  "fallback_reasons": [],
  "unresolved_dynamic_imports": 2,
  "selection_ms": 7
})");
}

// Such a path is written as the file identity spells it and named once among the paths that
// are not UTF-8, wherever the report holds it.
TEST(SelectionReportSerialize, PathThatIsNotUtf8IsWrittenWithReplacementCharacters) {
  SelectionReport report = report_with_tests(1, false);
  EXPECT_TRUE(report.paths_not_utf8().empty());
  // The byte 0xff is never valid in UTF-8, and 0xe9 followed by 'b' is a lead byte without its
  // continuation bytes. Each such byte is written as U+FFFD.
  report.selected[0].file = "/r/tests/test_\xff.py";
  report.runners[0].tests = {"/r/tests/test_\xff.py"};
  report.runners[0].root = "/r/w\xe9" "b";
  const std::string text = report.serialize();
  EXPECT_NE(text.find("\"file\": \"/r/tests/test_\uFFFD.py\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"root\": \"/r/w\uFFFDb\""), std::string::npos) << text;
  // The selected file and the runner's test hold the same bad path, yet the list holds it once,
  // ahead of the runner root.
  EXPECT_EQ(report.paths_not_utf8(), (std::vector<std::string>{"/r/tests/test_\xff.py", "/r/w\xe9" "b"}));
}

}  // namespace
}  // namespace ravlet
