/*
 * Tests the narrowing steps that run after analysis: section caps and switches, the smell sort
 * order, truncate_to_limit, OutputFilter matching and apply_output_glob. Caps, switches and
 * truncation shrink the lists but keep the meta totals counted before them. The output glob
 * recounts the totals instead. Most tests start from crowded_report, so sizes of 7 against 5 or 2
 * show the caps at work.
 */
#include "reporter/narrowing.h"

#include <gtest/gtest.h>

#include "report_builders.h"

namespace ravlet {
namespace {

using namespace report_fixtures;

// The switches and caps of a command line, the rest left at their defaults.
ScanOptions flags(std::optional<std::uint64_t> max, bool all, std::initializer_list<bool ScanOptions::*> sections = {}) {
  ScanOptions options;
  options.max = max;
  options.all = all;
  // Each member pointer turns on one section switch; sections not listed stay false.
  for (bool ScanOptions::*section : sections) options.*section = true;
  return options;
}

std::vector<std::string> smell_symbols(const AnalysisReport& report) {
  std::vector<std::string> symbols;
  for (const SmellFinding& smell : report.smells) symbols.push_back(smell.symbol);
  return symbols;
}

// Seven entries in each of the four plain sections, and smells in pipeline order where
// long_function has four entries.
AnalysisReport crowded_report() {
  AnalysisReport report;
  for (int i = 0; i < 7; ++i) {
    std::string n = std::to_string(i);
    report.cycles.push_back(cycle_of(ActionLevel::warning, {"a" + n, "b" + n}));
    report.dead_code.push_back(dead_code_of("f" + n, Confidence::High));
    report.boundaries.push_back(violation_of("./app/domain/s" + n + ".py"));
    // Every group has the same two files, so only the count matters here.
    report.duplication.push_back(clone_of({"./x.py", "./y.py"}));
  }
  // long_function appears four times, so the per-kind smell cap has something to cut.
  report.smells = {smell_of(SmellKind::long_function, ActionLevel::warning, 9, "lf1"),
                   smell_of(SmellKind::magic_numbers, ActionLevel::advisory, 4, "mn1"),
                   smell_of(SmellKind::long_function, ActionLevel::warning, 9, "lf2"),
                   smell_of(SmellKind::long_function, ActionLevel::warning, 9, "lf3"),
                   smell_of(SmellKind::long_function, ActionLevel::warning, 9, "lf4"),
                   smell_of(SmellKind::narrating_code, ActionLevel::advisory, 5, "nc1"),
                   smell_of(SmellKind::n_plus_one_call, ActionLevel::advisory, 2, "n1")};
  settle(report);
  return report;
}

// Defaults cap each plain section at 5 and each smell kind at 3; --max 2 caps both at 2. Capped
// smells are sorted by kind name. --max 0, or --all alone, keeps everything in pipeline order, but
// --all with --max 2 still caps. Totals stay 7 in every case.
TEST(SectionFilters, CapsKeepTheHeadOfEachListAndTheTotalsOfWhatWasFiltered) {
  struct Case {
    const char* name;
    ScanOptions options;
    std::size_t per_section;
    std::vector<std::string> smells;
  };
  // Byte order puts n_plus_one_call before narrating_code, because '_' sorts below 'a'.
  const std::vector<std::string> by_kind_three = {"lf1", "lf2", "lf3", "mn1", "n1", "nc1"};
  const std::vector<std::string> by_kind_two = {"lf1", "lf2", "mn1", "n1", "nc1"};
  const std::vector<std::string> pipeline_order = {"lf1", "mn1", "lf2", "lf3", "lf4", "nc1", "n1"};
  const std::vector<Case> cases = {
      {"default caps", flags(std::nullopt, false), 5, by_kind_three},
      {"--max 2", flags(2, false), 2, by_kind_two},
      {"--max 0", flags(0, false), 7, pipeline_order},
      {"--all", flags(std::nullopt, true), 7, pipeline_order},
      {"--all --max 2", flags(2, true), 2, by_kind_two},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnalysisReport report = crowded_report();
    apply_section_filters(report, c.options);
    EXPECT_EQ(report.cycles.size(), c.per_section);
    EXPECT_EQ(report.dead_code.size(), c.per_section);
    EXPECT_EQ(report.boundaries.size(), c.per_section);
    EXPECT_EQ(report.duplication.size(), c.per_section);
    EXPECT_EQ(smell_symbols(report), c.smells);
    // The head of the list is kept, so the first cycle is still a0.
    EXPECT_EQ(report.cycles.front().modules.front(), "a0");
    EXPECT_EQ(report.meta.cycles_total, 7u);
    EXPECT_EQ(report.meta.dead_code_total, 7u);
    EXPECT_EQ(report.meta.boundaries_total, 7u);
    EXPECT_EQ(report.meta.duplication_total, 7u);
    EXPECT_EQ(report.meta.smells_total, 7u);
    EXPECT_EQ(report.meta.smell_totals, (SmellTotals{
                                            {"long_function", 4},
                                            {"magic_numbers", 1},
                                            {"n_plus_one_call", 1},
                                            {"narrating_code", 1},
                                        }));
  }
}

// Default options: 5 cycles all stay, 7 are cut to 5, and the total records the true count.
TEST(SectionFilters, FiveCyclesAreAllListedSevenAreCutToFive) {
  for (std::size_t count : {5u, 7u}) {
    AnalysisReport report;
    for (std::size_t i = 0; i < count; ++i) report.cycles.push_back(cycle_of(ActionLevel::warning, {"a", "b"}));
    settle(report);
    apply_section_filters(report, {});
    EXPECT_EQ(report.cycles.size(), 5u);
    EXPECT_EQ(report.meta.cycles_total, count);
  }
}

// A section the switches leave out is hidden, not clean: its list goes, its total stays.
TEST(SectionFilters, SwitchesHideTheSectionsNotNamedAndKeepTheirTotals) {
  AnalysisReport report = crowded_report();
  // Only dead_code is named, and --all lifts the caps, so all 7 entries remain.
  apply_section_filters(report, flags(std::nullopt, true, {&ScanOptions::dead_code}));
  EXPECT_EQ(report.dead_code.size(), 7u);
  EXPECT_EQ(report.meta.dead_code_total, 7u);
  EXPECT_TRUE(report.cycles.empty());
  EXPECT_TRUE(report.boundaries.empty());
  EXPECT_TRUE(report.duplication.empty());
  EXPECT_TRUE(report.smells.empty());
  EXPECT_EQ(report.meta.cycles_total, 7u);
  EXPECT_EQ(report.meta.boundaries_total, 7u);
  EXPECT_EQ(report.meta.duplication_total, 7u);
  EXPECT_EQ(report.meta.smells_total, 7u);
  EXPECT_EQ(report.meta.smell_totals.at("long_function"), 4u);
  // Hidden sections are listed in pillar order: cycles, dead_code, boundaries, duplication,
  // smells.
  EXPECT_EQ(report.hidden_sections,
            (std::vector<Pillar>{Pillar::cycles, Pillar::boundaries, Pillar::duplication, Pillar::smells}));

  report = crowded_report();
  apply_section_filters(report, flags(std::nullopt, true, {&ScanOptions::cycles, &ScanOptions::smells}));
  EXPECT_EQ(report.cycles.size(), 7u);
  EXPECT_EQ(report.smells.size(), 7u);
  EXPECT_TRUE(report.dead_code.empty());
  EXPECT_EQ(report.hidden_sections, (std::vector<Pillar>{Pillar::dead_code, Pillar::boundaries, Pillar::duplication}));

  report = crowded_report();
  // No switch named means no section is hidden.
  apply_section_filters(report, flags(std::nullopt, true));
  EXPECT_TRUE(report.hidden_sections.empty());
}

// Sorts by kind name, then the more severe level first (must_fix before warning), then the larger
// metric first. A metric of 4000000000, beyond the signed 32-bit range, still sorts ahead of 9.
TEST(SmellReportOrder, KindNameThenLevelThenLargerMetric) {
  struct Case {
    SmellFinding before;
    SmellFinding after;
  };
  const std::vector<Case> cases = {
      // Byte order of the names, not the kind index: magic_string_default has the lower index.
      {smell_of(SmellKind::magic_numbers, ActionLevel::info, 1), smell_of(SmellKind::magic_string_default, ActionLevel::must_fix, 9)},
      {smell_of(SmellKind::n_plus_one_call, ActionLevel::info, 1), smell_of(SmellKind::narrating_code, ActionLevel::must_fix, 9)},
      {smell_of(SmellKind::long_function, ActionLevel::must_fix, 1), smell_of(SmellKind::long_function, ActionLevel::warning, 9)},
      {smell_of(SmellKind::long_function, ActionLevel::warning, 4000000000u), smell_of(SmellKind::long_function, ActionLevel::warning, 9)},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(smell_report_order(c.before, c.after));
    EXPECT_FALSE(smell_report_order(c.after, c.before));
  }
  SmellFinding same = smell_of(SmellKind::long_function, ActionLevel::warning, 9);
  // Equal smells are not ordered before each other, as a strict ordering for sorting requires.
  EXPECT_FALSE(smell_report_order(same, same));
}

TEST(TruncateToLimit, CutsEveryListIncludingSmellsAndKeepsTotals) {
  AnalysisReport untouched = crowded_report();
  // A limit of 0 cuts nothing.
  untouched.truncate_to_limit(0);
  EXPECT_EQ(untouched.smells.size(), 7u);
  EXPECT_EQ(untouched.cycles.size(), 7u);

  AnalysisReport report = crowded_report();
  report.truncate_to_limit(1);
  EXPECT_EQ(report.cycles.size(), 1u);
  EXPECT_EQ(report.dead_code.size(), 1u);
  EXPECT_EQ(report.boundaries.size(), 1u);
  EXPECT_EQ(report.duplication.size(), 1u);
  // Truncation keeps pipeline order, so lf1 stays even though no sort happens first.
  EXPECT_EQ(smell_symbols(report), (std::vector<std::string>{"lf1"}));
  EXPECT_EQ(report.meta.cycles_total, 7u);
  EXPECT_EQ(report.meta.smells_total, 7u);
  EXPECT_EQ(report.meta.smell_totals.at("long_function"), 4u);
  // The closing step explains what is left: four pillars and the one smell kind.
  finish_narrowing(report);
  // Five entries: four pillars and the one smell kind left.
  EXPECT_EQ(report.meta.legend.size(), 5u);
}

TEST(OutputFilter, MatchesWholePathRootRelativePathOrAPlainNameComponent) {
  struct Case {
    const char* root;
    std::vector<std::string> patterns;
    const char* path;
    bool expected;
  };
  const std::vector<Case> cases = {
      {".", {"tests"}, "./pkg/tests/test_a.py", true},
      {".", {"tests"}, "./tests/a.py", true},
      {".", {"tests"}, "./pkg/tests_util.py", false},
      {".", {"test"}, "./tests/a.py", false},
      {".", {"Tests"}, "./tests/a.py", false},
      {".", {"tests/*"}, "./tests/a.py", true},
      {".", {"tests/*"}, "./tests/unit/deep/a.py", true},
      {".", {"tests/*"}, "./pkg/tests/a.py", false},
      {".", {"*.py"}, "./a/b/c.py", true},
      {".", {"*.py"}, "./README.md", false},
      {"proj/", {"pkg/*.py"}, "proj/pkg/sub/a.py", true},
      {"proj", {"pkg/*.py"}, "other/pkg/a.py", false},
      {"./", {"pkg/*"}, "./pkg/a.py", true},
      {".", {"pkg/*"}, ".\\pkg\\a.py", true},
      {"/abs/root", {"src/*"}, "/abs/root/src/m.py", true},
      {".", {"*.md", "tests"}, "./tests/a.py", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.root << " " << c.patterns.front() << " " << c.path);
    auto filter = OutputFilter::compile(c.root, c.patterns);
    // compile returns a value or an error; error().chain() prints the error's message chain on
    // failure.
    ASSERT_TRUE(filter.has_value()) << filter.error().chain();
    EXPECT_EQ(filter->matches(c.path), c.expected);
  }
}

TEST(OutputGlob, KeepsFindingsWithAMatchingFileAndRecounts) {
  AnalysisReport report;
  // Only edges[1] gets a tests path, so the cycle is kept through an edge file; the {x,y} cycle
  // has none and goes.
  CycleFinding mixed = cycle_of(ActionLevel::warning, {"pkg.a", "tests.b"});
  mixed.edges[1].file = "./tests/b.py";
  report.cycles = {cycle_of(ActionLevel::warning, {"x", "y"}), mixed};
  report.dead_code = {dead_code_of("f", Confidence::High, "./tests/t.py"), dead_code_of("g", Confidence::High)};
  report.boundaries = {violation_of("./app/s.py"), violation_of("./tests/s.py")};
  report.duplication = {clone_of({"./x.py", "./tests/x.py"}), clone_of({"./x.py", "./y.py"})};
  report.smells = {smell_of(SmellKind::long_function, ActionLevel::warning, 1, "f", "./m.py"),
                   smell_of(SmellKind::deep_nesting, ActionLevel::warning, 1, "g", "./tests/m.py")};
  // The config issue has no file and stays; of the parse issues, only the one under tests stays.
  // files_skipped drops from 3 to 2.
  report.meta.issues = {{Stage::config, std::nullopt, "unknown key"},
                        {Stage::parse, "./bad.py", "parse failed"},
                        {Stage::parse, "./tests/bad.py", "parse failed"}};
  report.meta.files_skipped = 3;
  settle(report);

  ASSERT_TRUE(apply_output_glob(report, ".", {"tests"}).has_value());
  finish_narrowing(report);
  ASSERT_EQ(report.cycles.size(), 1u);
  EXPECT_EQ(report.cycles[0].modules.front(), "pkg.a");
  ASSERT_EQ(report.dead_code.size(), 1u);
  EXPECT_EQ(report.dead_code[0].symbol, "f");
  ASSERT_EQ(report.boundaries.size(), 1u);
  EXPECT_EQ(report.boundaries[0].file, "./tests/s.py");
  ASSERT_EQ(report.duplication.size(), 1u);
  EXPECT_EQ(report.duplication[0].occurrences[1].file, "./tests/x.py");
  EXPECT_EQ(smell_symbols(report), (std::vector<std::string>{"g"}));
  ASSERT_EQ(report.meta.issues.size(), 2u);
  EXPECT_FALSE(report.meta.issues[0].file.has_value());
  EXPECT_EQ(report.meta.files_skipped, 2u);
  // One finding per pillar survives, so the recounted totals add up to 5.
  EXPECT_EQ(report.meta.cycles_total + report.meta.dead_code_total + report.meta.boundaries_total +
                report.meta.duplication_total + report.meta.smells_total,
            5u);
  EXPECT_EQ(report.meta.smell_totals, (SmellTotals{{"deep_nesting", 1}}));
}

// With no patterns nothing is recounted: the total 3 stays above the list size of 1. A bad pattern
// ("[abc") fails the whole call and leaves the report as it was, even beside a valid pattern.
TEST(OutputGlob, NoPatternsOrABadPatternLeaveTheReportAlone) {
  AnalysisReport report;
  report.dead_code = {dead_code_of("f", Confidence::High)};
  report.meta.dead_code_total = 3;  // suppression removed two after the totals were taken
  report.meta.files_skipped = 4;

  ASSERT_TRUE(apply_output_glob(report, ".", {}).has_value());
  EXPECT_EQ(report.meta.dead_code_total, 3u);
  EXPECT_EQ(report.meta.files_skipped, 4u);

  Status bad = apply_output_glob(report, ".", {"nomatch", "[abc"});
  EXPECT_FALSE(bad.has_value());
  EXPECT_EQ(report.dead_code.size(), 1u);
  EXPECT_EQ(report.meta.dead_code_total, 3u);
  EXPECT_EQ(report.meta.files_skipped, 4u);
}

}  // namespace
}  // namespace ravlet
