/*
 * Pins the plain and coloured text of render_terminal_report, and the colour choice of
 * color_enabled, by comparing whole strings or searching for fragments. Reports are built with the
 * report_builders fixtures and passed through settle. Totals, caps and legend set after settle are
 * what the headings and legend print. The second argument of render_terminal_report decides
 * whether the legend may appear, and the settings choose colour and whether the scan-issue block
 * may appear. report_with_every_section feeds several tests, and each of them changes one field to
 * show what turns a block on or off.
 */
#include "reporter/terminal.h"

#include <gtest/gtest.h>

#include "report_builders.h"

namespace ravlet {
namespace {

using namespace report_fixtures;

// Colour off keeps the expected strings free of escape codes. show_scan_issues is on, so the issue
// block may appear when files_skipped is nonzero.
constexpr TerminalReportSettings kPlain{.color = false, .show_scan_issues = true};

TEST(TerminalReport, EmptyReportHasTitleAndFiveHeadings) {
  // Even an empty report prints all five headings with a count of zero. Boundaries read "not
  // configured" because boundaries_configured is false. Explain is true here, yet no legend
  // appears because the legend is empty.
  EXPECT_EQ(render_terminal_report(AnalysisReport{}, true, kPlain),
            "ravlet — structural maintainability report\n"
            "\n"
            "Circular imports (0)\n"
            "\n"
            "Duplication (0)\n"
            "\n"
            "Dead code candidates (0)\n"
            "\n"
            "Code smells (0)\n"
            "\n"
            "Boundary violations (not configured)\n");
}

// The header lists the cycle members, joined by commas after the ↻ glyph. Each edge line gives the
// importing file and line, then importer → imported.
TEST(TerminalReport, CycleHeadingNamesTheMembersAndTheEdgesTheImports) {
  AnalysisReport report;
  report.cycles = {three_module_cycle()};
  settle(report);
  EXPECT_EQ(render_terminal_report(report, false, kPlain),
            "ravlet — structural maintainability report\n"
            "\n"
            "Circular imports (1)\n"
            "    [warning] ↻ app.y, app.x, app.core\n"
            "        ./app/y.py:1  app.y → app.core\n"
            "        ./app/x.py:3  app.x → app.y\n"
            "        ./app/core.py:2  app.core → app.x\n"
            "\n"
            "Duplication (0)\n"
            "\n"
            "Dead code candidates (0)\n"
            "\n"
            "Code smells (0)\n"
            "\n"
            "Boundary violations (not configured)\n");
}

AnalysisReport report_with_every_section() {
  AnalysisReport report;
  // The issue heading prints this count of 2, yet all three issues below are still listed under
  // it.
  report.meta.files_skipped = 2;
  // The config issue has no path, so it renders as "config: message"; the others render as "stage
  // path: message".
  report.meta.issues = {{Stage::config, std::nullopt, "unknown key `x`"},
                        {Stage::parse, "./bad.py", "parsing ./bad.py: unexpected token"},
                        {Stage::diff, "./change.diff", "reading diff file ./change.diff: missing"}};

  CycleFinding type_only = cycle_of(ActionLevel::info, {"b", "a"});
  type_only.hint = "type-only cycle: may indicate type coupling and dependent abstractions";
  // With the last edge dropped, only one edge line prints under the cycle, followed by the hint on
  // its own indented line.
  type_only.edges.pop_back();
  report.cycles = {type_only};

  CloneGroup renamed = clone_of({"./x.py", "./y.py"}, 42);
  renamed.hint = "consistent-rename clone";
  // The digest prints as "#00c0ffee", its first eight hex digits.
  renamed.content_digest = 0x00c0ffeeffffffffULL;
  // This group has no hint and a zero second argument, so it renders under the fallback label
  // "structural clone" with neither a parenthesised number nor a digest.
  CloneGroup class_names = clone_of({"./x.py", "./x.py"}, 0);
  class_names.action = ActionLevel::info;
  report.duplication = {renamed, class_names};

  DeadCodeFinding old_class = dead_code_of("Old", Confidence::High, "./m.py", 7);
  old_class.kind = SymbolKind::class_;
  report.dead_code = {dead_code_of("helper", Confidence::Medium, "./m.py", 0), old_class};

  auto smell = [](SmellKind kind, ActionLevel action, std::uint64_t line, std::string symbol, std::string message) {
    SmellFinding finding = smell_of(kind, action, 1, std::move(symbol));
    finding.line = line;
    finding.message = std::move(message);
    return finding;
  };
  // The expected output prints the second long_function message without the trailing " — flatten
  // with early returns" that the finding above it in the same group already carries.
  report.smells = {
      smell(SmellKind::deep_nesting, ActionLevel::warning, 4, "walk", "nested 5 deep — flatten with early returns"),
      smell(SmellKind::long_function, ActionLevel::must_fix, 10, "run", "run has 80 lines — flatten with early returns"),
      smell(SmellKind::long_function, ActionLevel::warning, 30, "go", "go has 70 lines — flatten with early returns"),
      smell(SmellKind::magic_numbers, ActionLevel::advisory, 0, "f", "literal 42 used"),
  };

  report.boundaries = {violation_of("./app/domain/service.py")};
  report.meta.boundaries_configured = true;
  // The rule text names no existing module, so it is listed under the section as a ⚠ line.
  report.meta.unmatched_boundary_rules = {"ap.domain -x-> app.web"};

  settle(report);
  // A total of 12 against 2 listed findings gives "(12) (showing top 2)". Likewise, smells_total 6
  // against 4 listed smells gives "(showing top 4)".
  report.meta.dead_code_total = 12;
  report.meta.smells_total = 6;
  // long_function has 5 here against 2 listed, so its group gets a cap note. deep_nesting has no
  // entry and prints its listed count of 1.
  report.meta.smell_totals = {{"long_function", 5}, {"magic_numbers", 1}};
  // Each entry prints as "title — text" under "What these mean", and only when the explain
  // argument is true.
  report.meta.legend = {Explanation{"cycles", "Import Cycle", "Loops."},
                        Explanation{"long_function", "Long Function", "Too long."}};
  return report;
}

// Full expected output for the shared report with explain on: the issue block, the capped headings
// and the legend.
TEST(TerminalReport, EverySectionWithIssuesCapsAndLegend) {
  EXPECT_EQ(render_terminal_report(report_with_every_section(), true, kPlain),
            "ravlet — structural maintainability report\n"
            "⚠ 2 scan issue(s) reduced fidelity — findings may be incomplete\n"
            "    config: unknown key `x`\n"
            "    parse ./bad.py: parsing ./bad.py: unexpected token\n"
            "    diff ./change.diff: reading diff file ./change.diff: missing\n"
            "\n"
            "Circular imports (1)\n"
            "    [info] ↻ b, a\n"
            "        ./m.py:1  b → a\n"
            "        type-only cycle: may indicate type coupling and dependent abstractions\n"
            "\n"
            "Duplication (2)\n"
            "    [advisory] consistent-rename clone (42) #00c0ffee:\n"
            "      ./x.py:1-10\n"
            "      ./y.py:21-30\n"
            "    [info] structural clone:\n"
            "      ./x.py:1-10\n"
            "      ./x.py:21-30\n"
            "\n"
            "Dead code candidates (12) (showing top 2)\n"
            "    [advisory] ./m.py  m::helper (function) [medium]\n"
            "    [advisory] ./m.py:7  m::Old (class) [high]\n"
            "\n"
            "Code smells (6) (showing top 4)\n"
            "  deep_nesting (1)\n"
            "    [warning] ./m.py:4  walk — nested 5 deep — flatten with early returns\n"
            "  long_function (5) (showing top 2)\n"
            "    [must_fix] ./m.py:10  run — run has 80 lines — flatten with early returns\n"
            "    [warning] ./m.py:30  go — go has 70 lines\n"
            "  magic_numbers (1)\n"
            "    [advisory] ./m.py  f — literal 42 used\n"
            "\n"
            "Boundary violations (1)\n"
            "    [must_fix] ./app/domain/service.py:2  app.domain.service → app.web.views [app.domain -x-> app.web]\n"
            "    ⚠ rule matched no module (check the pattern): ap.domain -x-> app.web\n"
            "\n"
            "What these mean\n"
            "  Import Cycle — Loops.\n"
            "  Long Function — Too long.\n");
}

// Names from the scanned tree reach the terminal escaped: a name holding an escape sequence or a
// line break can neither steer the terminal nor forge a line of the report, and bytes that are
// not UTF-8 show as U+FFFD.
TEST(TerminalReport, ControlCharactersOfNamesAreEscaped) {
  // The literal is split before "b.py" because a \x escape swallows every following hex digit, and
  // b is one. The name carries ESC, BEL, a line feed and a 0xff byte that is not valid UTF-8.
  const std::string file = "./a\x1b]0;x\x07\n\xff" "b.py";
  const std::string shown = "./a\\u{1b}]0;x\\u{7}\\n\uFFFD" "b.py";
  AnalysisReport report;
  report.meta.files_skipped = 1;
  report.meta.issues = {{Stage::parse, file, "parsing " + file + ": bad"}};
  report.dead_code = {dead_code_of("f\rg", Confidence::High, file)};
  report.duplication = {clone_of({file, "./c.py"})};
  report.boundaries = {violation_of(file)};
  report.meta.boundaries_configured = true;
  settle(report);
  std::string text = render_terminal_report(report, false, kPlain);
  // No raw control byte and no invalid byte may survive anywhere in the output.
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  EXPECT_EQ(text.find('\x07'), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(text.find('\xff'), std::string::npos);
  // Each line is searched for together with its trailing line feed, so a forged break inside a
  // name would fail the match.
  for (const std::string& line : {"    parse " + shown + ": parsing " + shown + ": bad",
                                  "    [advisory] " + shown + ":1  m::f\\rg (function) [high]", "      " + shown + ":1-10",
                                  "    [must_fix] " + shown + ":2  app.domain.service → app.web.views [app.domain -x-> app.web]"}) {
    EXPECT_NE(text.find(line + "\n"), std::string::npos) << line << "\n" << text;
  }
}

TEST(TerminalReport, IssueBlockNeedsACountAndTheDiagnosticsSwitch) {
  AnalysisReport report = report_with_every_section();
  // show_scan_issues false hides the block even though files_skipped is 2.
  std::string hidden = render_terminal_report(report, false, {.color = false, .show_scan_issues = false});
  EXPECT_EQ(hidden.find("scan issue(s)"), std::string::npos);

  // Issues added after the pipeline counted them (diff-source problems) do not raise the count.
  report.meta.files_skipped = 0;
  // With files_skipped at zero the block vanishes entirely, including the three issues still held
  // in meta.issues.
  std::string uncounted = render_terminal_report(report, false, kPlain);
  EXPECT_EQ(uncounted.find("scan issue(s)"), std::string::npos);
  EXPECT_EQ(uncounted.find("unknown key"), std::string::npos);
}

TEST(TerminalReport, LegendOnlyWithExplainAndEntries) {
  AnalysisReport report = report_with_every_section();
  // Explain false hides the legend despite its two entries. The next step shows that an empty
  // legend hides it even with explain true.
  EXPECT_EQ(render_terminal_report(report, false, kPlain).find("What these mean"), std::string::npos);
  report.meta.legend.clear();
  EXPECT_EQ(render_terminal_report(report, true, kPlain).find("What these mean"), std::string::npos);
}

// Grouping follows consecutive runs of one kind in the order given. A long_function after
// magic_numbers therefore opens a second long_function heading, and each heading shows the kind's
// count of 2.
TEST(TerminalReport, UncappedSmellsCanHeadOneKindTwice) {
  AnalysisReport report;
  report.smells = {smell_of(SmellKind::long_function, ActionLevel::warning, 1, "a"),
                   smell_of(SmellKind::magic_numbers, ActionLevel::warning, 1, "b"),
                   smell_of(SmellKind::long_function, ActionLevel::warning, 1, "c")};
  settle(report);
  std::string text = render_terminal_report(report, false, kPlain);
  EXPECT_NE(text.find("Code smells (3)\n"
                      "  long_function (2)\n"
                      "    [warning] ./m.py:1  a — too much\n"
                      "  magic_numbers (1)\n"
                      "    [warning] ./m.py:1  b — too much\n"
                      "  long_function (2)\n"
                      "    [warning] ./m.py:1  c — too much\n"),
            std::string::npos)
      << text;
}

// The unmatched-rule warning prints even though boundaries are not configured and no violations
// exist.
TEST(TerminalReport, UnmatchedRulesAreListedWithoutConfiguredRulesOrViolations) {
  AnalysisReport report;
  report.meta.unmatched_boundary_rules = {"ap -x-> web"};
  std::string text = render_terminal_report(report, false, kPlain);
  EXPECT_NE(text.find("Boundary violations (not configured)\n"
                      "    ⚠ rule matched no module (check the pattern): ap -x-> web\n"),
            std::string::npos)
      << text;
}

// Counts are green at zero and red above zero, "not configured" and cap notes are dim, and
// headings are bold cyan. Each styled span ends with a reset before the plain text that follows
// it.
TEST(TerminalReport, ColourStylesEachElementAndResetsAfterIt) {
  AnalysisReport report;
  report.dead_code = {dead_code_of("helper", Confidence::Medium, "./m.py", 3)};
  settle(report);
  report.meta.dead_code_total = 3;
  std::string text = render_terminal_report(report, false, {.color = true, .show_scan_issues = false});
  EXPECT_EQ(text,
            "\x1b[1mravlet — structural maintainability report\x1b[0m\n"
            "\n"
            "\x1b[1;36mCircular imports\x1b[0m (\x1b[32m0\x1b[0m)\n"
            "\n"
            "\x1b[1;36mDuplication\x1b[0m (\x1b[32m0\x1b[0m)\n"
            "\n"
            "\x1b[1;36mDead code candidates\x1b[0m (\x1b[31m3\x1b[0m) \x1b[2m(showing top 1)\x1b[0m\n"
            "    [\x1b[36madvisory\x1b[0m] ./m.py:3  m::helper (function) [\x1b[33mmedium\x1b[0m]\n"
            "\n"
            "\x1b[1;36mCode smells\x1b[0m (\x1b[32m0\x1b[0m)\n"
            "\n"
            "\x1b[1;36mBoundary violations\x1b[0m (\x1b[2mnot configured\x1b[0m)\n");
}

// A section switch shows its sections only: the others are left out, not shown as empty.
TEST(TerminalReport, SectionSwitchLeavesTheOtherSectionsOut) {
  AnalysisReport report = report_with_every_section();
  ScanOptions options;
  options.dead_code = true;
  // Only dead_code is switched on. Its heading then shows 2, the listed count, rather than the
  // total of 12 set in report_with_every_section.
  apply_section_filters(report, options);
  EXPECT_EQ(render_terminal_report(report, false, {.color = false, .show_scan_issues = false}),
            "ravlet — structural maintainability report\n"
            "\n"
            "Dead code candidates (2)\n"
            "    [advisory] ./m.py  m::helper (function) [medium]\n"
            "    [advisory] ./m.py:7  m::Old (class) [high]\n");
}

// Label styles: info dim, advisory cyan, warning yellow, must_fix bold red. Confidence: low dim,
// medium yellow, high red. The issue line and the glyphs are yellow, the clone number bold, legend
// titles cyan and legend texts dim.
TEST(TerminalReport, ColourOfLabelsGlyphsHeadsAndLegend) {
  AnalysisReport report = report_with_every_section();
  DeadCodeFinding low = dead_code_of("maybe", Confidence::Low, "./m.py", 9);
  // Adds a low-confidence finding so that all three confidence colours appear.
  report.dead_code.push_back(low);
  std::string text = render_terminal_report(report, true, {.color = true, .show_scan_issues = true});
  const std::vector<std::string> fragments = {
      "\x1b[33m⚠ 2 scan issue(s) reduced fidelity — findings may be incomplete\x1b[0m\n",
      "    [\x1b[2minfo\x1b[0m] \x1b[33m↻\x1b[0m b, a\n",
      "        \x1b[2mtype-only cycle: may indicate type coupling and dependent abstractions\x1b[0m\n",
      "    [\x1b[36madvisory\x1b[0m] consistent-rename clone (\x1b[1m42\x1b[0m) #00c0ffee:\n",
      "    [\x1b[2minfo\x1b[0m] structural clone:\n",
      "m::helper (function) [\x1b[33mmedium\x1b[0m]\n",
      "m::Old (class) [\x1b[31mhigh\x1b[0m]\n",
      "m::maybe (function) [\x1b[2mlow\x1b[0m]\n",
      "  \x1b[36mlong_function\x1b[0m (5) \x1b[2m(showing top 2)\x1b[0m\n",
      "    [\x1b[1;31mmust_fix\x1b[0m] ./m.py:10  run — ",
      "    [\x1b[33mwarning\x1b[0m] ./m.py:30  go — ",
      "\x1b[1;36mBoundary violations\x1b[0m (\x1b[31m1\x1b[0m)\n",
      "    \x1b[33m⚠\x1b[0m rule matched no module (check the pattern): ap.domain -x-> app.web\n",
      "\n\x1b[1mWhat these mean\x1b[0m\n",
      "  \x1b[36mImport Cycle\x1b[0m — \x1b[2mLoops.\x1b[0m\n",
  };
  for (const std::string& fragment : fragments) EXPECT_NE(text.find(fragment), std::string::npos) << fragment;
}

// Precedence traced by the cases: CLICOLOR_FORCE with any value but "0", even empty, turns colour
// on. Otherwise NO_COLOR, if present even when empty, turns it off. Otherwise CLICOLOR "0" turns
// it off. Otherwise colour follows whether standard output is a terminal. A CLICOLOR_FORCE of "0"
// acts as if unset.
TEST(TerminalColour, ForceThenNoColourThenTerminalAndClicolor) {
  struct Case {
    const char* name;
    ColorEnvironment environment;
    bool expected;
  };
  constexpr auto unset = std::nullopt;
  // CLICOLOR_FORCE, NO_COLOR, CLICOLOR, standard output is a terminal.
  const std::vector<Case> cases = {
      {"plain pipe", {unset, unset, unset, false}, false},
      {"terminal", {unset, unset, unset, true}, true},
      {"terminal, CLICOLOR=0", {unset, unset, "0", true}, false},
      {"terminal, CLICOLOR=1", {unset, unset, "1", true}, true},
      {"pipe, CLICOLOR=1", {unset, unset, "1", false}, false},
      {"terminal, NO_COLOR empty", {unset, "", unset, true}, false},
      {"forced over NO_COLOR on a pipe", {"1", "1", unset, false}, true},
      {"forced with the empty value", {"", unset, unset, false}, true},
      {"CLICOLOR_FORCE=0 on a pipe", {"0", unset, unset, false}, false},
      {"CLICOLOR_FORCE=0 on a terminal", {"0", unset, unset, true}, true},
      {"CLICOLOR_FORCE=0 and NO_COLOR", {"0", "1", unset, true}, false},
  };
  for (const Case& c : cases) {
    // Puts the case name into any failure message from this iteration.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(color_enabled(c.environment), c.expected);
  }
}

}  // namespace
}  // namespace ravlet
