/*
 * Tests build_legend and its rebuild during narrowing. Pillars with findings come in a fixed
 * order: Duplication, Dead Code, Import Cycle, Boundary Violation. Smell kinds follow, one entry
 * each, in order of first appearance. A second test shows finish_narrowing dropping the entry of a
 * section that output filtering emptied.
 */
#include "reporter/legend.h"

#include <gtest/gtest.h>

#include "report_builders.h"
#include "reporter/narrowing.h"

namespace ravlet {
namespace {

using namespace report_fixtures;

// Reduces the legend to display titles so expectations stay short.
std::vector<std::string> titles(const std::vector<Explanation>& legend) {
  std::vector<std::string> result;
  for (const Explanation& entry : legend) result.push_back(entry.title);
  return result;
}

TEST(Legend, PillarsInFixedOrderThenSmellKindsByFirstAppearance) {
  struct Case {
    const char* name;
    AnalysisReport report;
    std::vector<std::string> expected;
  };
  // Case 0 is left empty and expects an empty legend.
  std::vector<Case> cases(4);
  cases[0].name = "no findings";

  cases[1].name = "smells only, one kind twice";
  cases[1].report.smells = {smell_of(SmellKind::long_function, ActionLevel::warning, 1),
                            smell_of(SmellKind::deep_nesting, ActionLevel::warning, 1),
                            smell_of(SmellKind::long_function, ActionLevel::warning, 1)};
  // The repeated long_function adds no second entry.
  cases[1].expected = {"Long Function", "Deep Nesting"};

  cases[2].name = "a cycle and a clone group";
  cases[2].report.cycles = {cycle_of(ActionLevel::warning, {"a", "b"})};
  cases[2].report.duplication = {clone_of({"./x.py", "./y.py"})};
  // Duplication leads even though cycles was filled first.
  cases[2].expected = {"Duplication", "Import Cycle"};

  cases[3].name = "every pillar";
  cases[3].report.boundaries = {violation_of("./app/s.py")};
  cases[3].report.cycles = {cycle_of(ActionLevel::warning, {"a", "b"})};
  cases[3].report.dead_code = {dead_code_of("f", Confidence::High)};
  cases[3].report.duplication = {clone_of({"./x.py", "./y.py"})};
  cases[3].report.smells = {smell_of(SmellKind::unnecessary_nested_if, ActionLevel::advisory, 1),
                            smell_of(SmellKind::boolean_blindness, ActionLevel::warning, 1)};
  cases[3].expected = {"Duplication",           "Dead Code",        "Import Cycle", "Boundary Violation",
                       "Unnecessary Nested If", "Boolean Blindness"};

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(titles(build_legend(c.report)), c.expected);
  }
}

// The glob "tests" keeps only the dead code in ./tests/t.py, so the Boundary Violation entry
// settle produced must go after finish_narrowing.
TEST(Legend, RebuiltByNarrowingWhenASectionEmpties) {
  AnalysisReport report;
  report.boundaries = {violation_of("./app/s.py")};
  report.dead_code = {dead_code_of("f", Confidence::High, "./tests/t.py")};
  settle(report);
  ASSERT_EQ(titles(report.meta.legend), (std::vector<std::string>{"Dead Code", "Boundary Violation"}));

  ASSERT_TRUE(apply_output_glob(report, ".", {"tests"}).has_value());
  finish_narrowing(report);
  EXPECT_EQ(titles(report.meta.legend), (std::vector<std::string>{"Dead Code"}));
}

}  // namespace
}  // namespace ravlet
