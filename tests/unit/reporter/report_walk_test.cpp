/*
 * Checks that every narrowing step keeps the cached finding identities aligned with their
 * findings, and that identities are computed only when a step asks for them. Each step runs on a
 * report whose identities are already cached, and the result is compared with identities
 * recomputed from scratch on a copy.
 */
#include "reporter/report_walk.h"

#include <functional>

#include <gtest/gtest.h>

#include "report_builders.h"
#include "reporter/narrowing.h"

namespace ravlet {
namespace {

using namespace report_fixtures;

// Smells out of display order and of several kinds, and a few findings in every other list.
AnalysisReport mixed_report() {
  // Fourteen findings over the five lists: two cycles, three dead code findings, two violations,
  // two clone groups and five smells.
  AnalysisReport report;
  report.cycles = {cycle_of(ActionLevel::warning, {"b", "a"}), cycle_of(ActionLevel::warning, {"c", "d"}, "./t.py")};
  report.dead_code = {dead_code_of("f1", Confidence::High), dead_code_of("f2", Confidence::Low, "./t.py"),
                      dead_code_of("f3", Confidence::Medium)};
  report.boundaries = {violation_of("./app/domain/a.py"), violation_of("./app/domain/b.py")};
  report.duplication = {clone_of({"./x.py", "./y.py"}), clone_of({"./t.py", "./x.py", "./t.py"})};
  report.smells = {smell_of(SmellKind::long_function, ActionLevel::warning, 3, "s1"),
                   smell_of(SmellKind::deep_nesting, ActionLevel::warning, 9, "s2", "./t.py"),
                   smell_of(SmellKind::long_function, ActionLevel::must_fix, 5, "s3"),
                   smell_of(SmellKind::long_function, ActionLevel::warning, 7, "s4"),
                   smell_of(SmellKind::magic_numbers, ActionLevel::advisory, 1, "s5")};
  return report;
}

TEST(ReportWalk, EveryNarrowingStepKeepsEachIdentityBesideItsFinding) {
  struct Case {
    const char* name;
    std::function<void(AnalysisReport&)> step;
  };
  const Case cases[] = {
      {"retain by finding",
       [](AnalysisReport& report) {
         retain(report, [](const auto& finding) { return finding.action != ActionLevel::warning; });
       }},
      {"retain by identity",
       [](AnalysisReport& report) {
         retain(report, [](const auto&, const FindingIdentity& identity) {
           return identity.label.fmt().find('3') == std::string::npos;
         });
       }},
      {"move behind",
       [](AnalysisReport& report) {
         move_behind(report,
                     [](const auto&, const FindingIdentity& identity) { return identity.fingerprint % 2 == 0; });
       }},
      {"cut one section", [](AnalysisReport& report) { cut_section(report, Pillar::dead_code, 1); }},
      {"sort the smells", [](AnalysisReport& report) { sort_smells(report, smell_report_order); }},
      {"caps", [](AnalysisReport& report) { finish_narrowing(report, 1, 1); }},
      {"limit", [](AnalysisReport& report) { report.truncate_to_limit(1); }},
      {"low confidence", [](AnalysisReport& report) { drop_low_confidence_dead_code(report); }},
      {"output glob",
       [](AnalysisReport& report) { ASSERT_TRUE(apply_output_glob(report, ".", {"t.py"}).has_value()); }},
  };
  for (const Case& c : cases) {
    AnalysisReport report = mixed_report();
    // Caches identities before the step, so the step must update the cache itself rather than
    // leave it stale.
    finding_identities(report);
    c.step(report);
    AnalysisReport recomputed = report;
    // Clearing the copy's cache makes finding_identities compute afresh from the narrowed lists.
    recomputed.identities.reset();
    EXPECT_EQ(finding_identities(report), finding_identities(recomputed)) << c.name;
    // Each step must leave some findings, so an empty report cannot pass the comparison trivially.
    EXPECT_NE(count_findings(report), 0u) << c.name;
  }
}

TEST(ReportWalk, IdentitiesAreComputedWhenFirstAskedForAndCanBeHandedOver) {
  AnalysisReport report = mixed_report();
  // A predicate that takes only the finding needs no identities, so none are computed.
  retain(report, [](const auto&) { return true; });
  EXPECT_FALSE(report.identities.has_value());

  std::size_t judged = 0;
  // The identity-taking predicate sees all 14 findings and keeps every second one, leaving 7.
  retain(report, [&](const auto&, const FindingIdentity&) { return ++judged % 2 == 0; });
  ASSERT_TRUE(report.identities.has_value());
  EXPECT_EQ(judged, 14u);
  EXPECT_EQ(count_findings(report), 7u);

  // Taking moves the identities out, one list per pillar, and leaves the report with no cache.
  IdentitiesByPillar taken = take_finding_identities(report);
  EXPECT_FALSE(report.identities.has_value());
  EXPECT_EQ(taken.size(), 5u);
  EXPECT_EQ(taken.at(Pillar::smells).size(), report.smells.size());
}

}  // namespace
}  // namespace ravlet
