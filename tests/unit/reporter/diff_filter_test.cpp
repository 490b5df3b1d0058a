/*
 * Tests that filter_report_by_diff keeps only the findings a change reaches, with a separate rule
 * for each pillar. Dead code is judged by its one line, smells by their line span, and boundary
 * violations by the importer's line, found through the module map. Cycles stay when any member
 * file changed, and clone groups get a rewritten hint. Each case builds and settles a report,
 * makes a DiffScope from line ranges or a unified diff, filters, and counts what is left. A
 * fixture report checks order, reasons and recounts after finish_narrowing. Later tests cover
 * unread paths and report_has_finding_at_level.
 */
#include "reporter/diff_filter.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>

#include "diff/scope.h"
#include "report_builders.h"
#include "reporter/narrowing.h"
#include "reporter/scan_report.h"
#include "support/temp_dir.h"

namespace ravlet {
namespace {

using namespace report_fixtures;
using testing::TempDir;

// Largest line number, used as a range end so that one range covers a whole file from its first
// line onward.
constexpr std::uint64_t kLastLine = std::numeric_limits<std::uint64_t>::max();

struct Change {
  std::string file;
  std::uint64_t first, last;
};

// Adds each range to a fresh scope in turn. An empty list gives an empty scope, which the fixture
// test shows removes every finding.
DiffScope scope_of(const std::vector<Change>& changes) {
  DiffScope scope;
  for (const Change& change : changes) scope.add_range(change.file, change.first, change.last);
  return scope;
}

// Wraps dead-code findings in an otherwise empty report and settles it, so the filter sees the
// same prepared state as in the other tests.
AnalysisReport report_with(std::vector<DeadCodeFinding> dead_code) {
  AnalysisReport report;
  report.dead_code = std::move(dead_code);
  settle(report);
  return report;
}

// Starts from a long_function warning and then overwrites the span, so each case sets line and
// end_line on its own, whatever smell_of filled in.
SmellFinding smell_at(std::string file, std::uint64_t line, std::uint64_t end_line) {
  SmellFinding smell = smell_of(SmellKind::long_function, ActionLevel::warning, 40, "f", std::move(file));
  smell.line = line;
  smell.end_line = end_line;
  return smell;
}

TEST(DiffFilterTest, DeadCodeStaysOnlyWhenItsOwnLineChanged) {
  struct Case {
    const char* name;
    std::uint64_t line;
    std::vector<Change> changes;
    bool kept;
  } cases[] = {
      {"its line changed", 7, {{"./m.py", 5, 9}}, true},
      {"range ends on it", 7, {{"./m.py", 1, 7}}, true},
      {"lines around it changed", 7, {{"./m.py", 1, 6}, {"./m.py", 8, 20}}, false},
      {"another file changed", 7, {{"./other.py", 1, kLastLine}}, false},
      {"no recorded line, whole file new", 0, {{"./m.py", 1, kLastLine}}, false},
  };
  // A fresh report per case, because filtering removes entries in place.
  for (const Case& c : cases) {
    AnalysisReport report = report_with({dead_code_of("unused", Confidence::High, "./m.py", c.line)});
    // The report's own module map is passed; dead code is matched by its file, so the map plays no
    // part here.
    filter_report_by_diff(report, scope_of(c.changes), report.module_files);
    EXPECT_EQ(report.dead_code.size(), c.kept ? 1u : 0u) << c.name;
  }
}

TEST(DiffFilterTest, SmellsStayWhenAChangeOverlapsTheirSpan) {
  struct Case {
    const char* name;
    std::uint64_t line, end_line;
    std::uint64_t changed;
    bool kept;
  } cases[] = {
      {"change inside the span", 10, 30, 25, true},
      {"change on the last line", 10, 30, 30, true},
      {"change after the span", 10, 30, 31, false},
      {"no end line covers the start line", 10, 0, 10, true},
      {"no end line covers nothing after it", 10, 0, 11, false},
      {"end before start counts as the start line", 10, 5, 7, false},
      {"module-wide smell at line 0", 0, 30, 0, false},
      {"module-wide smell at line 0, changed line 1", 0, 30, 1, false},
  };
  for (const Case& c : cases) {
    AnalysisReport report;
    report.smells = {smell_at("./m.py", c.line, c.end_line)};
    settle(report);
    // A one-line change: first and last are the same line.
    filter_report_by_diff(report, scope_of({{"./m.py", c.changed, c.changed}}), report.module_files);
    EXPECT_EQ(report.smells.size(), c.kept ? 1u : 0u) << c.name;
  }
}

// The importer's file comes from the module map; the violation's own file is not asked.
TEST(DiffFilterTest, BoundaryViolationsStayOnlyWhenTheImportLineChanged) {
  // The violation is always built on this file; the cases vary only the map and the scope.
  const std::string domain = "./app/domain/service.py";
  struct Case {
    const char* name;
    // Maps module names to files; the importer's file is looked up here by module name.
    ModuleFiles module_files;
    std::vector<Change> changes;
    bool kept;
  } cases[] = {
      {"import line changed", {{"app.domain.service", domain}}, {{domain, 2, 2}}, true},
      {"other lines of the importer changed", {{"app.domain.service", domain}}, {{domain, 3, 40}}, false},
      {"imported module's file changed", {{"app.domain.service", domain}}, {{"./app/web/views.py", 1, 99}}, false},
      {"importer missing from the module map", {}, {{domain, 1, 99}}, false},
      {"only the violation's own file changed", {{"app.domain.service", "./app/domain/real.py"}},
       {{domain, 2, 2}}, false},
  };
  for (const Case& c : cases) {
    AnalysisReport report;
    report.boundaries = {violation_of(domain)};
    settle(report);
    filter_report_by_diff(report, scope_of(c.changes), c.module_files);
    EXPECT_EQ(report.boundaries.size(), c.kept ? 1u : 0u) << c.name;
  }
}

TEST(DiffFilterTest, CyclesStayWhenAnyMemberFileChangedAnywhere) {
  // One map shared by all cases; pkg.gone and pkg.lost are absent from it.
  const ModuleFiles module_files = {{"pkg.a", "./pkg/a.py"}, {"pkg.b", "./pkg/b.py"}, {"pkg.c", "./pkg/c.py"}};
  struct Case {
    const char* name;
    std::vector<std::string> modules;
    std::vector<Change> changes;
    bool kept;
  } cases[] = {
      {"a line far from the imports", {"pkg.a", "pkg.b", "pkg.c"}, {{"./pkg/c.py", 500, 500}}, true},
      {"no member file changed", {"pkg.a", "pkg.b", "pkg.c"}, {{"./pkg/d.py", 1, kLastLine}}, false},
      {"unmapped member passed over", {"pkg.gone", "pkg.b"}, {{"./pkg/b.py", 1, 1}}, true},
      {"only unmapped members", {"pkg.gone", "pkg.lost"}, {{"./pkg/gone.py", 1, kLastLine}}, false},
  };
  for (const Case& c : cases) {
    AnalysisReport report;
    report.cycles = {cycle_of(ActionLevel::warning, c.modules)};
    settle(report);
    filter_report_by_diff(report, scope_of(c.changes), module_files);
    EXPECT_EQ(report.cycles.size(), c.kept ? 1u : 0u) << c.name;
  }
}

// clone_of places occurrences at rows 1-10, 21-30, 41-50, ...
TEST(DiffFilterTest, KeptCloneGroupsSayWhetherTheChangeWroteEveryCopy) {
  // Clone hint rules as the cases show them. If every copy was touched, the hint becomes "N copies
  // written in this change", placed after a non-empty own hint with "; ". Otherwise it names the
  // first untouched copy, plus "(+k more)" for the other untouched ones. If no copy was touched,
  // the group goes.
  struct Case {
    const char* name;
    std::vector<std::string> files;
    // The group's hint before filtering; both nullopt and an empty string end up with no own hint
    // in front.
    std::optional<std::string> hint;
    std::vector<Change> changes;
    std::optional<std::string> expected;  // nullopt: the group is removed
  } cases[] = {
      {"all three copies changed", {"./x.py", "./y.py", "./z.py"}, std::nullopt,
       {{"./x.py", 5, 5}, {"./y.py", 30, 30}, {"./z.py", 1, kLastLine}},
       "3 copies written in this change"},
      {"only the second of three", {"./x.py", "./y.py", "./z.py"}, std::nullopt, {{"./y.py", 21, 21}},
       "clone of existing code at ./x.py:1 (+1 more) — reuse it if possible, or surface to the user if not"},
      {"one of two", {"./x.py", "./y.py"}, std::nullopt, {{"./x.py", 10, 12}},
       "clone of existing code at ./y.py:21 — reuse it if possible, or surface to the user if not"},
      {"earlier copy in the same file untouched", {"./x.py", "./x.py", "./x.py", "./x.py"}, std::nullopt,
       {{"./x.py", 45, 45}},
       "clone of existing code at ./x.py:1 (+2 more) — reuse it if possible, or surface to the user if not"},
      {"own hint kept in front", {"./x.py", "./y.py"}, "same shape with renamed identifiers",
       {{"./x.py", 1, 10}, {"./y.py", 21, 30}},
       "same shape with renamed identifiers; 2 copies written in this change"},
      {"empty hint replaced", {"./x.py", "./y.py"}, "", {{"./x.py", 1, 1}, {"./y.py", 21, 21}},
       "2 copies written in this change"},
      {"changes between the copies", {"./x.py", "./x.py"}, "kept hint", {{"./x.py", 11, 20}}, std::nullopt},
  };
  // Worked case: four copies in x.py sit at 1, 21, 41 and 61, and a change at 45 touches the
  // third. The untouched copies are 1, 21 and 61, so the hint reads "./x.py:1 (+2 more)".
  for (const Case& c : cases) {
    AnalysisReport report;
    report.duplication = {clone_of(c.files)};
    // Set after clone_of, so the case decides the starting hint.
    report.duplication[0].hint = c.hint;
    settle(report);
    filter_report_by_diff(report, scope_of(c.changes), report.module_files);
    // A missing expectation means the whole group must be gone, and there is no hint to compare.
    if (!c.expected) {
      EXPECT_TRUE(report.duplication.empty()) << c.name;
      continue;
    }
    // ASSERT here because the next line indexes the first group.
    ASSERT_EQ(report.duplication.size(), 1u) << c.name;
    EXPECT_EQ(report.duplication[0].hint, c.expected) << c.name;
  }
}

// A report with findings of every pillar in a.py and b.py; only a.py's lines 1 to 20 change.
class DiffFilterReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    report.cycles = {cycle_of(ActionLevel::warning, {"a", "b"}), cycle_of(ActionLevel::warning, {"b", "c"})};
    report.dead_code = {dead_code_of("kept_first", Confidence::High, "./a.py", 3),
                        dead_code_of("untouched", Confidence::High, "./b.py", 3),
                        dead_code_of("kept_second", Confidence::Medium, "./a.py", 20)};
    // A prior reason, so the test can see the filter overwrite it with added_unreferenced.
    report.dead_code[0].reason = "stale";
    report.boundaries = {violation_of("./a.py", "a", "c"), violation_of("./b.py", "b", "c")};
    report.duplication = {clone_of({"./b.py", "./c.py"})};
    report.smells = {smell_at("./b.py", 1, 5), smell_at("./a.py", 2, 8), smell_at("./a.py", 15, 40),
                     smell_at("./a.py", 21, 30)};
    // A second kind among the kept smells, so smell_totals and the legend each show two kinds.
    report.smells[1].kind = SmellKind::magic_numbers;
    // A prior reason on a kept smell, later expected to read introduced_or_touched.
    report.smells[2].reason = "stale";
    report.module_files = {{"a", "./a.py"}, {"b", "./b.py"}, {"c", "./c.py"}};
    // These meta values belong to no finding; the test expects them to pass through the filter
    // unchanged.
    report.meta.issues = {Diagnostic{Stage::parse, "./d.py", "broken"}};
    report.meta.files_skipped = 1;
    report.meta.analyzed_files = 3;
    report.meta.unmatched_boundary_rules = {"x -x-> y"};
    settle(report);
  }

  AnalysisReport report;
};

TEST_F(DiffFilterReportTest, KeepsOrderMarksReasonsAndRecounts) {
  filter_report_by_diff(report, scope_of({{"./a.py", 1, 20}}), report.module_files);
  // Totals and legend are checked after this closing step, not right after filtering.
  finish_narrowing(report);

  EXPECT_EQ(report.meta.mode, ScanMode::diff);
  ASSERT_EQ(report.cycles.size(), 1u);
  // The survivor is the first of the two cycles, so the original order holds.
  EXPECT_EQ(report.cycles[0].modules, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(report.dead_code.size(), 2u);
  EXPECT_EQ(report.dead_code[0].symbol, "kept_first");
  EXPECT_EQ(report.dead_code[1].symbol, "kept_second");
  for (const DeadCodeFinding& finding : report.dead_code) EXPECT_EQ(finding.reason, "added_unreferenced");
  ASSERT_EQ(report.boundaries.size(), 1u);
  EXPECT_EQ(report.boundaries[0].from_module, "a");
  EXPECT_TRUE(report.duplication.empty());
  ASSERT_EQ(report.smells.size(), 2u);
  EXPECT_EQ(report.smells[0].kind, SmellKind::magic_numbers);
  EXPECT_EQ(report.smells[1].line, 15u);
  for (const SmellFinding& smell : report.smells) EXPECT_EQ(smell.reason, "introduced_or_touched");

  const ScanMeta& meta = report.meta;
  EXPECT_EQ(meta.cycles_total, 1u);
  EXPECT_EQ(meta.dead_code_total, 2u);
  EXPECT_EQ(meta.boundaries_total, 1u);
  EXPECT_EQ(meta.duplication_total, 0u);
  EXPECT_EQ(meta.smells_total, 2u);
  // Counts keyed by kind name, only for the smells left.
  EXPECT_EQ(meta.smell_totals, (SmellTotals{{"long_function", 1}, {"magic_numbers", 1}}));
  std::vector<std::string> legend_terms;
  for (const Explanation& explanation : meta.legend) legend_terms.push_back(explanation.term);
  // Pillar terms come first (duplication is absent because its group went), then smell kinds by
  // first appearance. magic_numbers leads because smells[1] was changed to it and comes before the
  // 15 to 40 smell.
  EXPECT_EQ(legend_terms,
            (std::vector<std::string>{"dead_code", "cycles", "boundaries", "magic_numbers", "long_function"}));
  EXPECT_EQ(meta.issues.size(), 1u);
  EXPECT_EQ(meta.files_skipped, 1u);
  EXPECT_EQ(meta.analyzed_files, 3u);
  EXPECT_EQ(meta.unmatched_boundary_rules, (std::vector<std::string>{"x -x-> y"}));
}

// Totals the pipeline took before suppression may exceed the lists; the narrowing recounts them.
TEST_F(DiffFilterReportTest, AnEmptyScopeRemovesEveryFindingButKeepsTheIssues) {
  // Set above the list size, so the zero totals prove they are recounted rather than carried over.
  report.meta.cycles_total = 9;
  // A default DiffScope has no ranges, so nothing is in the change.
  filter_report_by_diff(report, DiffScope(), report.module_files);
  finish_narrowing(report);

  EXPECT_EQ(report.meta.mode, ScanMode::diff);
  EXPECT_TRUE(report.cycles.empty() && report.dead_code.empty() && report.boundaries.empty() &&
              report.duplication.empty() && report.smells.empty());
  const ScanMeta& meta = report.meta;
  EXPECT_EQ(meta.cycles_total + meta.dead_code_total + meta.boundaries_total + meta.duplication_total +
                meta.smells_total,
            0u);
  EXPECT_TRUE(meta.smell_totals.empty());
  EXPECT_TRUE(meta.legend.empty());
  // The parse issue on d.py stays even though no change reaches it.
  EXPECT_EQ(meta.issues.size(), 1u);
  EXPECT_EQ(meta.files_skipped, 1u);
}

// Scopes read from Git's own diff forms, with findings of files that exist under the root.
TEST(DiffFilterTest, RenamedDeletedAndNewFilesFromAUnifiedDiff) {
  TempDir dir;
  // Only these files are written; old.py, was.py and gone.py do not exist under the root.
  for (const char* file : {"new.py", "renamed.py", "moved.py", "edited.py"}) dir.write(file, "x = 1\n");
  const std::string diff =
      "diff --git a/old.py b/renamed.py\n"
      "similarity index 80%\n"
      "rename from old.py\n"
      "rename to renamed.py\n"
      "--- a/old.py\n"
      "+++ b/renamed.py\n"
      "@@ -4,2 +4,3 @@ def f():\n"
      "+    y = 2\n"
      "diff --git a/was.py b/moved.py\n"
      "similarity index 100%\n"
      "rename from was.py\n"
      "rename to moved.py\n"
      "diff --git a/gone.py b/gone.py\n"
      "deleted file mode 100644\n"
      "--- a/gone.py\n"
      "+++ /dev/null\n"
      "@@ -1,30 +0,0 @@\n"
      "-x = 1\n"
      "diff --git a/new.py b/new.py\n"
      "new file mode 100644\n"
      "--- /dev/null\n"
      "+++ b/new.py\n"
      "@@ -0,0 +1,20 @@\n"
      "+x = 1\n"
      "diff --git a/edited.py b/edited.py\n"
      "--- a/edited.py\n"
      "+++ b/edited.py\n"
      "@@ -10,3 +10,0 @@\n"
      "-x = 1\n";
  struct Case {
    const char* name;
    std::string file;
    std::uint64_t line;
    bool kept;
  } cases[] = {
      {"renamed with a changed line", dir / "renamed.py", 5, true},
      {"renamed, line outside the hunk", dir / "renamed.py", 3, false},
      {"renamed without content change", dir / "moved.py", 1, false},
      {"deleted file", dir / "gone.py", 1, false},
      {"new file", dir / "new.py", 20, true},
      {"new file spelled through a dot", dir.path() + "/./new.py", 1, true},
      {"lines only deleted", dir / "edited.py", 10, false},
  };
  for (const Case& c : cases) {
    AnalysisReport report = report_with({dead_code_of("f", Confidence::High, c.file, c.line)});
    // Paths in the diff are resolved against dir.path(), the same root the finding paths are built
    // from.
    filter_report_by_diff(report, DiffScope::from_unified_diff(diff, dir.path()), report.module_files);
    EXPECT_EQ(report.dead_code.size(), c.kept ? 1u : 0u) << c.name;
  }
}

// Untracked files join the scope as one range over the whole file.
TEST(DiffFilterTest, AWholeFileRangeKeepsEveryFindingOfTheFile) {
  AnalysisReport report;
  report.dead_code = {dead_code_of("f", Confidence::High, "./new.py", 1),
                      dead_code_of("g", Confidence::High, "./new.py", 4000)};
  report.smells = {smell_at("./new.py", 10, 900)};
  // new is mapped, so the cycle's member new reaches the changed file and the cycle stays.
  report.module_files = {{"new", "./new.py"}, {"old", "./old.py"}};
  report.cycles = {cycle_of(ActionLevel::warning, {"old", "new"})};
  settle(report);
  DiffScope scope;
  scope.add_range("./new.py", kWholeFile.start, kWholeFile.end);
  filter_report_by_diff(report, scope, report.module_files);
  EXPECT_EQ(report.dead_code.size(), 2u);
  EXPECT_EQ(report.smells.size(), 1u);
  EXPECT_EQ(report.cycles.size(), 1u);
}

// What the scan could not read is a change it cannot judge where the change touches a source there:
// the file itself, or one below a folder the walk could not enter. The output globs keep to what
// they show, as for findings.
TEST(DiffFilterTest, ChangedSourcesTheScanCouldNotReadAreNamed) {
  TempDir dir;
  for (const char* file : {"legacy.py", "ok.py", "locked/inner.py", "locked/notes.txt", "broken.txt", "stub.pyi"}) {
    dir.write(file, "x = 1\n");
  }
  AnalysisReport report;
  // One folder, three files, and gone.py, which was never written.
  report.unread_paths = {dir / "legacy.py", dir / "locked", dir / "broken.txt", dir / "stub.pyi", dir / "gone.py"};
  settle(report);
  // ok.py changed but was read. notes.txt is under the unread folder and broken.txt is unread
  // itself, yet neither appears in the result, so the changed .txt files are not named.
  const DiffScope scope = scope_of({{dir / "legacy.py", 1, 3},
                                    {dir / "ok.py", 1, 1},
                                    {dir / "locked/inner.py", 2, 2},
                                    {dir / "locked/notes.txt", 1, 1},
                                    {dir / "broken.txt", 1, 1}});
  filter_report_by_diff(report, scope, report.module_files);
  EXPECT_EQ(report.unjudged_changes, (std::vector<std::string>{dir / "legacy.py", dir / "locked/inner.py"}));

  ASSERT_TRUE(apply_output_glob(report, dir.path(), {"locked/**"}));
  EXPECT_EQ(report.unjudged_changes, (std::vector<std::string>{dir / "locked/inner.py"}));
}

// True when any finding in any list reaches the gate. The cases order the levels info < advisory <
// warning < must_fix. With default builders, dead code sits at advisory, violations at must_fix
// and clone groups at advisory.
TEST(ReportHasFindingAtLevelTest, ComparesEachListAgainstTheLevel) {
  struct Case {
    const char* name;
    // Fills only the lists the case needs; everything else stays empty.
    std::function<void(AnalysisReport&)> fill;
    ActionLevel level;
    bool expected;
  } cases[] = {
      {"empty report", [](AnalysisReport&) {}, ActionLevel::info, false},
      {"cycle at warning, gate warning",
       [](AnalysisReport& r) { r.cycles = {cycle_of(ActionLevel::warning, {"a", "b"})}; }, ActionLevel::warning,
       true},
      {"dead code at advisory, gate warning",
       [](AnalysisReport& r) { r.dead_code = {dead_code_of("f", Confidence::High)}; }, ActionLevel::warning, false},
      {"dead code at advisory, gate advisory",
       [](AnalysisReport& r) { r.dead_code = {dead_code_of("f", Confidence::High)}; }, ActionLevel::advisory, true},
      {"boundary at must_fix, gate must_fix", [](AnalysisReport& r) { r.boundaries = {violation_of("./a.py")}; },
       ActionLevel::must_fix, true},
      {"clone at advisory, gate must_fix", [](AnalysisReport& r) { r.duplication = {clone_of({"./a", "./b"})}; },
       ActionLevel::must_fix, false},
      {"clone at info, gate info",
       [](AnalysisReport& r) {
         r.duplication = {clone_of({"./a", "./b"})};
         // Lowers the group from its default advisory level so the info gate is tested.
         r.duplication[0].action = ActionLevel::info;
       },
       ActionLevel::info, true},
      {"only the last smell is severe enough",
       [](AnalysisReport& r) {
         // The first smell is below the warning gate; the second is enough on its own.
         r.smells = {smell_of(SmellKind::long_function, ActionLevel::info, 1),
                     smell_of(SmellKind::magic_numbers, ActionLevel::must_fix, 1)};
       },
       ActionLevel::warning, true},
      {"info smells, gate advisory",
       [](AnalysisReport& r) { r.smells = {smell_of(SmellKind::long_function, ActionLevel::info, 1)}; },
       ActionLevel::advisory, false},
  };
  for (const Case& c : cases) {
    AnalysisReport report;
    c.fill(report);
    EXPECT_EQ(report_has_finding_at_level(report, c.level), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace ravlet
