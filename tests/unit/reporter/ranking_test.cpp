/*
 * Checks the three ranking sorts on hand-built findings: cycles by action level and then by member
 * count, dead code by confidence, and smells by level, then detector level, then metric. Each test
 * compares only the field that tells the findings apart, so each expected vector is the order the
 * sort leaves, with equal findings keeping the order they were given in.
 */
#include "reporter/ranking.h"

#include <gtest/gtest.h>

#include "report_builders.h"

namespace ravlet {
namespace {

using namespace report_fixtures;

// Reduces each cycle to its first module, which is unique within a case, so an order can be
// checked as a short list of names; front() needs every cycle to have at least one module.
std::vector<std::string> first_modules(const std::vector<CycleFinding>& cycles) {
  std::vector<std::string> names;
  for (const CycleFinding& cycle : cycles) names.push_back(cycle.modules.front());
  return names;
}

TEST(FindingRanking, CyclesBySeverityThenSize) {
  struct Case {
    const char* name;
    std::vector<CycleFinding> cycles;
    std::vector<std::string> expected_heads;
  };
  // In the second case two size-two warnings surround a size-three one, so q1 leads and p1 stays
  // ahead of s1 only if the sort is stable.
  const std::vector<Case> cases = {
      {"runtime pair before larger type-only cycle",
       {cycle_of(ActionLevel::info, {"t1", "t2", "t3", "t4", "t5"}), cycle_of(ActionLevel::warning, {"r1", "r2"})},
       {"r1", "t1"}},
      {"larger first at one level, equal sizes keep detector order",
       {cycle_of(ActionLevel::warning, {"p1", "p2"}), cycle_of(ActionLevel::warning, {"q1", "q2", "q3"}),
        cycle_of(ActionLevel::warning, {"s1", "s2"})},
       {"q1", "p1", "s1"}},
      {"all at info rank by size alone",
       {cycle_of(ActionLevel::info, {"r1", "r2"}), cycle_of(ActionLevel::info, {"t1", "t2", "t3"})},
       {"t1", "r1"}},
      {"one entry", {cycle_of(ActionLevel::warning, {"only", "x"})}, {"only"}},
      {"no entries", {}, {}},
  };
  // Each case is taken by value because the sort works in place and the case table is const.
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    sort_cycle_findings(c.cycles);
    EXPECT_EQ(first_modules(c.cycles), c.expected_heads);
  }
}

TEST(FindingRanking, DeadCodeHighBeforeMediumKeepingDetectorOrder) {
  std::vector<DeadCodeFinding> findings = {
      dead_code_of("m1", Confidence::Medium), dead_code_of("h1", Confidence::High),
      dead_code_of("m2", Confidence::Medium), dead_code_of("h2", Confidence::High)};
  findings[1].action = ActionLevel::info;  // the level plays no part
  // High findings come first in their given order, h1 then h2, and the Medium ones follow as m1,
  // m2.
  sort_dead_code_findings(findings);
  std::vector<std::string> symbols;
  for (const DeadCodeFinding& finding : findings) symbols.push_back(finding.symbol);
  EXPECT_EQ(symbols, (std::vector<std::string>{"h1", "h2", "m1", "m2"}));
}

TEST(FindingRanking, SmellsByLevelThenBaseLevelThenMetric) {
  SmellFinding small_must_fix = smell_of(SmellKind::magic_numbers, ActionLevel::must_fix, 1, "small_must_fix");
  SmellFinding big_warning = smell_of(SmellKind::long_function, ActionLevel::warning, 900, "big_warning");
  SmellFinding raised_by_detector = smell_of(SmellKind::high_complexity, ActionLevel::must_fix, 5, "raised");
  raised_by_detector.action = ActionLevel::warning;  // a rule lowered it; the detector said must_fix
  SmellFinding larger = smell_of(SmellKind::deep_nesting, ActionLevel::warning, 950, "larger");
  SmellFinding tie_first = smell_of(SmellKind::nested_loop, ActionLevel::advisory, 7, "tie_first");
  SmellFinding tie_second = smell_of(SmellKind::boolean_blindness, ActionLevel::advisory, 7, "tie_second");

  // Traced: small_must_fix leads on level; raised and larger tie at warning, but raised's detector
  // level was must_fix; larger beats big_warning on metric, 950 over 900; the two advisories tie
  // on metric 7 and keep their input order.
  std::vector<SmellFinding> smells = {tie_first, big_warning, raised_by_detector, tie_second, larger, small_must_fix};
  sort_smell_findings(smells);
  std::vector<std::string> symbols;
  for (const SmellFinding& smell : smells) symbols.push_back(smell.symbol);
  EXPECT_EQ(symbols, (std::vector<std::string>{"small_must_fix", "raised", "larger", "big_warning", "tie_first",
                                               "tie_second"}));
}

}  // namespace
}  // namespace ravlet
