#pragma once
// The plan of one affected-test selection: what was chosen, why, and which runner commands
// would run it. Shown as pretty JSON or as a short summary.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace ravlet {

enum class TestRunner : std::uint8_t { pytest = 0, vitest = 1, jest = 2 };

enum class SelectionReason : std::uint8_t {
  changed_test = 0,
  direct_dependency = 1,
  transitive_dependency = 2,
  dynamic_import = 3,
  full_requested = 4,
  safety_fallback = 5,
};

std::string_view runner_text(TestRunner runner);
std::string_view reason_json_text(SelectionReason reason);
std::string_view reason_display_name(SelectionReason reason);

struct SelectedTest {
  std::string file;
  TestRunner runner = TestRunner::pytest;
  SelectionReason reason = SelectionReason::changed_test;
  std::uint64_t distance = 0;
  friend bool operator==(const SelectedTest&, const SelectedTest&) = default;
};

struct RunnerInvocation {
  TestRunner kind = TestRunner::pytest;
  std::string root;  // working directory of the runner process
  std::string program;
  std::vector<std::string> prefix_args;
  std::vector<std::string> tests;
  friend bool operator==(const RunnerInvocation&, const RunnerInvocation&) = default;
};

struct SelectionReport {
  std::string repository;
  std::vector<std::string> changed_files;
  std::uint64_t discovered_tests = 0;
  std::vector<SelectedTest> selected;
  std::vector<RunnerInvocation> runners;
  bool full_suite = false;
  std::vector<std::string> fallback_reasons;
  std::uint64_t unresolved_dynamic_imports = 0;
  std::uint64_t selection_ms = 0;

  // Pretty JSON, two-space indent, no trailing newline. Text that is not UTF-8, paths included,
  // is written with U+FFFD in place of its bad bytes.
  std::string serialize() const;
  // The paths that are not UTF-8, each once, in path order: the outputs spell them with U+FFFD.
  std::vector<std::string> paths_not_utf8() const;
};

// Test paths are shown relative to `display_root` when they lie below it. No trailing newline.
std::string format_selection_summary(const SelectionReport& report, std::string_view display_root);

}  // namespace ravlet
