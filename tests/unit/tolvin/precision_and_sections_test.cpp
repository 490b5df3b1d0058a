/*
 * Tests the value-report helpers that turn metrics::Totals into JSON sections, the low-precision
 * detector check, and the stale-finding list. evidence() fills a Totals with resolved, debt and
 * false_positive counts for one detector. Each section is checked by its exact dump(), which fixes
 * the key names, the key order and rounding to two decimals.
 */
#include <functional>
#include <utility>

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "metrics/totals.h"
#include "tolvin/precision.h"
#include "tolvin/value_report.h"

namespace ravlet {
namespace {

using nlohmann::json;

// Only nonzero counts are stored, so evidence(0, 0, 0) equals an empty Totals.
metrics::Totals evidence(std::uint64_t resolved, std::uint64_t debt, std::uint64_t false_positive,
                         const std::string& detector = "smells/long_function") {
  metrics::Totals totals;
  if (resolved > 0) totals.resolved_by_detector[detector] = {resolved, 0};
  if (debt > 0) totals.outcomes[{"debt", detector}] = debt;
  if (false_positive > 0) totals.outcomes[{"false_positive", detector}] = false_positive;
  return totals;
}

// Resolved and debt count as right and false_positive as wrong. A detector is noisy only when
// there are at least four in all and under half are right. So 1 of 4 and 4 of 9 are noisy, 2 of 4
// is not, and three false positives alone are too few.
TEST(DetectorPrecision, NeedsFourPiecesOfEvidenceAndLessThanHalfRight) {
  struct Case {
    std::uint64_t resolved, debt, false_positive;
    bool noisy;
  };
  const Case cases[] = {{0, 0, 3, false}, {1, 0, 3, true}, {2, 0, 2, false}, {0, 2, 3, true},
                        {0, 10, 0, false}, {3, 1, 5, true}, {0, 0, 5, true}};
  for (const Case& c : cases) {
    metrics::Totals totals = evidence(c.resolved, c.debt, c.false_positive);
    EXPECT_EQ(detector_has_low_precision(totals, "smells/long_function"), c.noisy)
        << c.resolved << " " << c.debt << " " << c.false_positive;
    EXPECT_EQ(low_precision_detectors(totals).size(), c.noisy ? 1u : 0u);
  }
  // Every detector named in outcomes is checked, and the result is a set sorted by name.
  EXPECT_TRUE(low_precision_detectors(metrics::Totals{}).empty());
  metrics::Totals both = evidence(0, 0, 4, "smells/long_function");
  both.outcomes[{"false_positive", "dead_code/function"}] = 4;
  EXPECT_EQ(low_precision_detectors(both), (std::set<std::string>{"dead_code/function", "smells/long_function"}));
}

// Empty totals give empty objects, empty arrays or zero ratios rather than leaving keys out. A
// ratio shows as 0.0 even when its divisor is zero.
TEST(ValueReportSections, EmptyTotals) {
  metrics::Totals totals;
  EXPECT_EQ(precision_by_detector_section(totals).dump(), "{}");
  EXPECT_EQ(mean_resolution_days_section(totals.resolved_by_detector).dump(), "{}");
  EXPECT_EQ(fix_reintroductions_section(totals).dump(), "{}");
  EXPECT_EQ(gate_funnel_section(totals).dump(), R"({"by_origin":{},"gate_share":0.0})");
  EXPECT_EQ(search_health_section(totals).dump(), R"({"searches":0,"zero_hit":0,"zero_hit_rate":0.0})");
  EXPECT_EQ(self_health_section(totals).dump(),
            R"({"mean_files":0.0,"mean_scan_ms":0.0,"ms_per_kfile":0.0,"ms_per_kloc":0.0,"scans":0})");
  EXPECT_EQ(calibration_section(totals, Config{}, false).dump(), "[]");
  EXPECT_EQ(gate_conversion_section({}, {}, {}, true).dump(), R"({"blocked_findings":0})");
}

// The gate share is 2 gate scans of 1 + 2 + 3 = 6, which is 0.33. For cycles, 86400 over 2 fixes
// is half a day. duplication has a fix count of 0, so it stays out of the mean, and _overall is
// also 0.5. The cycles precision is 2 right of 2 + 2, which is 0.5.
TEST(ValueReportSections, RatiosAndAdvice) {
  metrics::Totals totals = evidence(1, 0, 2, "cycles");
  totals.scans_by_origin = {{"cli", 1}, {"gate", 2}, {"tool", 3}};
  totals.resolved_by_detector["duplication"] = {0, 500};
  totals.resolved_by_detector["cycles"] = {2, 86400};
  totals.reintroduced_by_detector["cycles"] = {1, 0};
  totals.reintroduced_by_detector["duplication"] = {2, 86400};
  EXPECT_EQ(gate_funnel_section(totals)["gate_share"].dump(), "0.33");
  EXPECT_EQ(mean_resolution_days_section(totals.resolved_by_detector).dump(), R"({"_overall":0.5,"cycles":0.5})");
  EXPECT_EQ(precision_by_detector_section(totals)["cycles"].dump(),
            R"({"debt":0,"false_positive":2,"precision":0.5,"resolved":2})");
  // Only duplication, with two regressions, gets advice; cycles, with one, gets none.
  json advice = calibration_section(totals, Config{}, false);
  ASSERT_EQ(advice.size(), 1u);
  EXPECT_EQ(advice[0], "duplication: 2 fix(es) regressed \xe2\x80\x94 likely a hotspot; a stronger fix or a guard may "
                       "stick better than re-reporting");
  // The rate is 0.0 because resolved is 0, and 86400 over 2 regressions gives 0.5 days.
  EXPECT_EQ(fix_reintroductions_section(totals)["duplication"].dump(),
            R"({"mean_days_until_reintroduced":0.5,"rate":0.0,"reintroduced":2,"resolved":0})");

  // The arguments are blocked, still open, fixed, and a flag. Here b is open, while z was never
  // blocked and is ignored. a and c are fixed, so the conversion rate is 2 / 3 = 0.67. In the next
  // case 1 / 8 = 0.125 rounds to 0.13. A false flag shows the rate as null.
  EXPECT_EQ(gate_conversion_section({"a", "b", "c"}, {"b", "z"}, {"a", "c"}, true).dump(),
            R"({"blocked_findings":3,"conversion_rate":0.67,"resolved":2,"still_open":1})");
  EXPECT_EQ(gate_conversion_section({"a", "b", "c", "d", "e", "f", "g", "h"}, {"b", "c", "d", "e", "f", "g", "h"},
                                    {"a"}, true)["conversion_rate"].dump(),
            "0.13");
  EXPECT_EQ(gate_conversion_section({"a"}, {}, {"a"}, true)["conversion_rate"].dump(), "1.0");
  EXPECT_EQ(gate_conversion_section({"a"}, {}, {"a"}, false)["conversion_rate"].dump(), "null");
  // Gone without a booked fix (hidden by another configuration): blocked, neither open nor converted.
  EXPECT_EQ(gate_conversion_section({"a", "b"}, {"b"}, {}, true).dump(),
            R"({"blocked_findings":2,"conversion_rate":0.0,"resolved":0,"still_open":1})");
}

// With forbidden rules configured and no reported boundaries, one item of advice appears only once
// scans exceed 5. Any reported boundaries count removes it.
TEST(ValueReportSections, BoundaryAdviceNeedsMoreThanFiveScans) {
  Config config;
  config.boundaries.forbidden.resize(1);
  metrics::Totals totals;
  totals.scans = 5;
  EXPECT_TRUE(calibration_section(totals, config, false).empty());
  totals.scans = 6;
  EXPECT_EQ(calibration_section(totals, config, false).size(), 1u);
  totals.reported_by_detector["boundaries"] = 1;
  EXPECT_TRUE(calibration_section(totals, config, false).empty());
}

TEST(ValueReportSections, BoundaryRulesWhoseViolationWentAwayHaveFired) {
  Config config;
  config.boundaries.forbidden.resize(1);
  // The count per detector is the last scan's: a fix, a return or an earlier scan in the log
  // shows the rules fired all the same.
  const std::vector<std::pair<std::string, std::function<void(metrics::Totals&, bool&)>>> rows = {
      {"fixed", [](metrics::Totals& totals, bool&) { totals.resolved_by_detector["boundaries"].count = 1; }},
      {"brought back", [](metrics::Totals& totals, bool&) { totals.reintroduced_by_detector["boundaries"].count = 1; }},
      {"in the log", [](metrics::Totals&, bool& logged) { logged = true; }},
      {"another detector fixed",
       [](metrics::Totals& totals, bool&) { totals.resolved_by_detector["cycles"].count = 1; }},
  };
  // Evidence that boundaries fired, whether a fix, a return or a logged scan, removes the advice;
  // a fix to another detector does not.
  for (const auto& [name, fill] : rows) {
    metrics::Totals totals;
    totals.scans = 6;
    bool logged = false;
    fill(totals, logged);
    EXPECT_EQ(calibration_section(totals, config, logged).size(), name == "another detector fixed" ? 1u : 0u) << name;
  }
}

// The module text given here becomes the finding text in each stale row.
metrics::AgedEntry aged(std::uint64_t first_seen, std::string modules) {
  return metrics::AgedEntry{first_seen, Label{Label::Cycle{std::move(modules)}},
                            Detector{Detector::Cycles{}}};
}

// A finding exactly 604800 seconds old is not stale, while one more second is and rounds down to 7
// whole days. Future first_seen values and the triaged key "t" are dropped, and rows come out by
// days, most first. At now 0 every entry lies in the future, so the list is empty.
TEST(StaleFindings, OlderThanAWeekUntriagedMostDaysFirst) {
  const std::uint64_t now = 10'000'000;
  metrics::PrintsMap prints;
  prints[Pillar::smells]["s"] = aged(now - 9 * 86'400, "smell");
  prints[Pillar::cycles]["b"] = aged(now - 9 * 86'400, "nine");
  prints[Pillar::cycles]["a"] = aged(now - 604'800, "exactly a week");
  prints[Pillar::cycles]["10"] = aged(now - 604'801, "just over");
  prints[Pillar::cycles]["9"] = aged(now - 604'801, "just over too");
  prints[Pillar::cycles]["f"] = aged(now + 5, "future");
  prints[Pillar::duplication]["d"] = aged(now - 12 * 86'400, "twelve");
  prints[Pillar::cycles]["t"] = aged(now - 30 * 86'400, "triaged");
  auto rows = collect_stale_findings(prints, now, {"t"});
  std::vector<std::string> order;
  for (const auto& row : rows) order.push_back(row.finding + "/" + std::to_string(row.days_unresolved));
  EXPECT_EQ(order, (std::vector<std::string>{"twelve/12", "nine/9", "smell/9", "just over/7", "just over too/7"}));
  EXPECT_TRUE(collect_stale_findings(prints, 0, {}).empty());
  // to_value writes the pillar by name next to the finding text and the whole days.
  EXPECT_EQ(rows[0].to_value().dump(), R"({"days_unresolved":12,"finding":"twelve","pillar":"duplication"})");
}

}  // namespace
}  // namespace ravlet
