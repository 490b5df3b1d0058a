#include <cctype>
#include <optional>

#include "metrics/identity.h"
#include "metrics/state.h"
#include "metrics/store_fixture.h"
#include "reporter/scan_report.h"
#include "scan_context/scan_context.h"
#include "tolvin/demotion.h"
#include "tolvin/triage_suppression.h"
#include "util/path_components.h"

namespace ravlet {
namespace {

using testing::TempDir;

FindingIdentity smell_identity(const char* kind, const char* file, const char* symbol) {
  return ravlet::smell_identity(*smell_kind_from_name(kind), kind, file, symbol);
}

TEST(Suppression, PillarAndDetectorRulesMatchLabelSubstringsExactly) {
  const auto god = smell_identity("god_module", "app/registry.py", "app.registry");
  const auto long_fn = smell_identity("long_function", "app/registry.py", "app.registry");
  struct Case {
    const char* name;
    AcceptRules accept;
    FindingIdentity finding;
    bool suppressed;
  };
  const Case cases[] = {
      {"no rules", {}, god, false},
      {"detector key", {{"smells/god_module", {"app.registry"}}}, god, true},
      {"other detector", {{"smells/god_module", {"app.registry"}}}, long_fn, false},
      {"empty substring under the pillar", {{"smells", {""}}}, long_fn, true},
      {"letter case differs", {{"smells", {"APP.registry"}}}, god, false},
      {"singular key", {{"smell", {""}}}, god, false},
      {"pillar miss does not hide the detector rule", {{"smells", {"zzz"}}, {"smells/god_module", {"app"}}}, god, true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_suppressed({}, c.accept, c.finding, "smells"), c.suppressed) << c.name;
  EXPECT_TRUE(is_suppressed({.given = {finding_key_record(god).fingerprint}}, {}, god, "smells"));
}

SmellFinding smell(SmellKind kind, const char* symbol) {
  SmellFinding finding;
  finding.kind = kind;
  finding.file = "m.py";
  finding.symbol = symbol;
  return finding;
}

AnalysisReport report_of(std::vector<SmellFinding> smells) {
  AnalysisReport report;
  report.smells = std::move(smells);
  return report;
}

std::vector<std::string> symbols(const AnalysisReport& report) {
  std::vector<std::string> out;
  for (const SmellFinding& finding : report.smells) out.push_back(finding.symbol);
  return out;
}

TEST(Suppression, TriagedFindingsLeaveTheListButNotTheTotals) {
  TempDir root;
  AnalysisReport report;
  report.smells = {smell(SmellKind::long_function, "A"), smell(SmellKind::god_module, "B"),
                   smell(SmellKind::long_function, "A")};
  report.meta.smells_total = 3;
  const ScanContext context(root.path(), ScanEnvironment{}, nullptr);
  apply_triage_suppression(context, report);
  EXPECT_EQ(symbols(report), (std::vector<std::string>{"A", "B", "A"}));
  std::string print = finding_key_record(smell_identity("long_function", "m.py", "A")).fingerprint;
  root.write(".ravlet/local-metrics/triage.json",
             "{\"" + print + "\": {\"verdict\": \"debt\", \"pillar\": \"smells\", \"label\": \"x\", \"ts\": 1}}");
  apply_triage_suppression(context, report);
  EXPECT_EQ(symbols(report), (std::vector<std::string>{"B"}));
  EXPECT_EQ(report.meta.smells_total, 3u);
}

// The identities come from the typed findings, so one odd file name cannot switch the step off.
TEST(Suppression, AFileNameThatIsNotUtf8ElsewhereDoesNotStopIt) {
  TempDir root;
  std::string print = finding_key_record(smell_identity("long_function", "m.py", "A")).fingerprint;
  root.write(".ravlet/local-metrics/triage.json",
             "{\"" + print + "\": {\"verdict\": \"debt\", \"pillar\": \"smells\", \"label\": \"x\", \"ts\": 1}}");
  SmellFinding odd = smell(SmellKind::god_module, "B");
  odd.file = "caf\xe9.py";
  AnalysisReport report = report_of({smell(SmellKind::long_function, "A"), odd});
  apply_triage_suppression(ScanContext(root.path(), ScanEnvironment{}, nullptr), report);
  EXPECT_EQ(symbols(report), (std::vector<std::string>{"B"}));
}

// Labels once named a file as the root was spelled ("./pkg/m.py" for the root "."); accept texts
// copied from them still hold now that the file is named below the root.
TEST(Suppression, AcceptTextsWithTheOldDotSlashStillHold) {
  TempDir root;
  root.write("ravlet.toml", "[accept]\nsmells = [\"deep_nesting @ ./pkg/m.py::messy\", \"./pkg/n.py\"]\n");
  auto at = [&](SmellKind kind, const char* file, const char* symbol) {
    SmellFinding finding = smell(kind, symbol);
    finding.file = root / file;
    return finding;
  };
  AnalysisReport report = report_of({at(SmellKind::deep_nesting, "pkg/m.py", "messy"),
                                     at(SmellKind::deep_nesting, "pkg/m.py", "tidy"),
                                     at(SmellKind::long_function, "pkg/n.py", "any")});
  report.root = root.path();
  apply_triage_suppression(ScanContext(root.path(), ScanEnvironment{}, nullptr), report);
  EXPECT_EQ(symbols(report), (std::vector<std::string>{"tidy"}));
}

// Accept texts and triage matches name a file as any report prints it: below the root, from "./",
// or from the root as the scan was given it; a path elsewhere stays as typed and so names nothing.
TEST(Suppression, ATextNamesAFileBelowTheRootHoweverTheReportPrintedIt) {
  TempDir root;
  const ScanContext context(root.path() + "/.", ScanEnvironment{}, nullptr);
  const std::string at = root.path();
  struct Case {
    std::string text;
    std::string read;
  };
  const Case cases[] = {
      {"pkg/m.py::f", "pkg/m.py::f"},
      {"./pkg/m.py::f", "pkg/m.py::f"},
      {"deep_nesting @ ./pkg/m.py::f", "deep_nesting @ pkg/m.py::f"},
      {at + "/pkg/m.py::f", "pkg/m.py::f"},
      {"deep_nesting @ " + at + "/./pkg/m.py::f", "deep_nesting @ pkg/m.py::f"},
      {"clone x2: a.py + b.py at " + at + "/a.py:1-9", "clone x2: a.py + b.py at a.py:1-9"},
      // Not below the root: a folder whose name the root's starts, another folder, the root alone.
      {at + "x/pkg/m.py::f", with_forward_slashes(at) + "x/pkg/m.py::f"},
      {"/elsewhere/pkg/m.py::f", "/elsewhere/pkg/m.py::f"},
      {"../elsewhere/pkg/m.py::f", "../elsewhere/pkg/m.py::f"},
      {at, with_forward_slashes(at)},
      // "./" only where a word starts.
      {"pkg/./m.py", "pkg/./m.py"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_finding_text(c.text, context), c.read) << c.text;
  if constexpr (kPreferredSeparator == '\\') {
    EXPECT_EQ(read_finding_text(".\\pkg\\m.py::f", context), "pkg/m.py::f");
    EXPECT_EQ(read_finding_text(at + "\\pkg\\m.py::f", context), "pkg/m.py::f");
  } else {
    EXPECT_EQ(read_finding_text(".\\pkg\\m.py::f", context), ".\\pkg\\m.py::f");
  }
}

// The root spelled another way that names the same folder is read as the scan reads its root, the
// longest such start of the text: a path through "..", a link, and on Windows the drive letter in
// the other case and the verbatim form.
TEST(Suppression, ATextNamesTheRootInAnySpellingOfIt) {
  TempDir root;
  root.make_directory("pkg");
  const ScanContext context(root.path(), ScanEnvironment{}, nullptr);
  const std::string at = root.path();
  const std::string name(*final_component(at));
  const char separator = kPreferredSeparator;
  std::vector<std::string> spellings = {at + separator + ".." + separator + name,
                                        at + separator + "pkg" + separator + ".."};
  std::optional<TempDir> links;
  if constexpr (kPreferredSeparator == '\\') {
    std::string lower = at;
    lower[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[0])));
    spellings.push_back(lower);
    spellings.push_back("\\\\?\\" + at);
  } else {
    links.emplace();
    links->symlink(at, "link");
    spellings.push_back(*links / "link");
  }
  for (const std::string& spelling : spellings) {
    EXPECT_EQ(read_finding_text(spelling + separator + "pkg" + separator + "m.py::f", context), "pkg/m.py::f")
        << spelling;
  }
}

// Earlier versions named a method by its own name, so a verdict or an accept text written against
// those labels was given to every method of that name in the file: it keeps hiding all of them. A
// verdict given now, and a text naming the qualified method, hide that method only.
TEST(Suppression, VerdictsAndAcceptTextsOfEarlierVersionsKeepTheirReach) {
  auto print_of = [](const char* symbol) {
    return finding_key_record(smell_identity("deep_nesting", "m.py", symbol)).fingerprint;
  };
  const std::string earlier_print = print_of("__init__");
  const std::string order_print = print_of("Order.__init__");
  auto verdict = [](const std::string& print, const char* identity) {
    return "\"" + print + "\": {\"verdict\": \"debt\", \"pillar\": \"smells\", \"label\": \"x\", \"ts\": 1" +
           identity + "}";
  };
  struct Case {
    const char* name;
    std::string triage;
    std::string accept;
    std::vector<std::string> left;
  };
  const std::vector<std::string> everything = {"Order.__init__", "Invoice.__init__", "Order.save"};
  const Case cases[] = {
      {"nothing judged", "", "", everything},
      {"a verdict of an earlier version", verdict(earlier_print, ""), "", {"Order.save"}},
      {"a verdict given now", verdict(order_print, ", \"identity\": 2"), "", {"Invoice.__init__", "Order.save"}},
      {"a verdict given now under the earlier name hides none of the methods",
       verdict(earlier_print, ", \"identity\": 2"), "", everything},
      {"an accept text of an earlier label", "", "m.py::__init__", {"Order.save"}},
      {"an accept text copied from the report", "", "m.py::Invoice.__init__", {"Order.__init__", "Order.save"}},
      {"a class name alone", "", "::Order.", {"Invoice.__init__"}},
  };
  for (const Case& c : cases) {
    TempDir root;
    if (!c.triage.empty()) root.write(".ravlet/local-metrics/triage.json", "{" + c.triage + "}");
    if (!c.accept.empty()) root.write("ravlet.toml", "[accept]\nsmells = [\"" + c.accept + "\"]\n");
    AnalysisReport report = report_of({smell(SmellKind::deep_nesting, "Order.__init__"),
                                       smell(SmellKind::deep_nesting, "Invoice.__init__"),
                                       smell(SmellKind::deep_nesting, "Order.save")});
    apply_triage_suppression(ScanContext(root.path(), ScanEnvironment{}, nullptr), report);
    EXPECT_EQ(symbols(report), c.left) << c.name;
  }
}

// Three pairs of classes in one file once shared one copy, beside a clone of code in that file:
// what was given to that copy still hides the three pairs, and what was given before copies
// existed still hides all four groups.
TEST(Suppression, WhatWasGivenToTheCopyPairsSharedHidesThemAll) {
  auto print_of = [](std::optional<std::string_view> copy) {
    return finding_key_record(duplication_identity({"a.py", "a.py"}, copy)).fingerprint;
  };
  auto verdict = [](const std::string& print, const char* identity) {
    return "\"" + print + "\": {\"verdict\": \"debt\", \"pillar\": \"duplication\", \"label\": \"x\", \"ts\": 1" +
           identity + "}";
  };
  struct Case {
    const char* name;
    std::string triage;
    const char* accept;
    std::vector<std::uint64_t> left;
  };
  const Case cases[] = {
      {"a verdict on the shared copy", verdict(print_of("eeeeeeee"), ", \"identity\": 2"), "", {4}},
      {"a verdict from before copies", verdict(print_of(std::nullopt), ""), "", {}},
      {"a verdict given now to one pair", verdict(print_of("22222222"), ", \"identity\": 2"), "", {1, 3, 4}},
      {"an accept text with the shared copy", "", "#eeeeeeee", {4}},
      {"an accept text with the earlier label", "", "clone x2: a.py #eeeeeeee", {4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    if (!c.triage.empty()) root.write(".ravlet/local-metrics/triage.json", "{" + c.triage + "}");
    if (*c.accept != '\0') root.write("ravlet.toml", std::string("[accept]\nduplication = [\"") + c.accept + "\"]\n");
    AnalysisReport report;
    report.root = root.path();
    for (std::uint64_t digit = 1; digit <= 4; ++digit) {
      CloneGroup& group = report.duplication.emplace_back();
      group.occurrences = {{root / "a.py", digit, digit}, {root / "a.py", 10 + digit, 10 + digit}};
      group.content_digest = digit * 0x1111111100000000;
      if (digit < 4) group.earlier_content_digest = 0xeeeeeeee00000000;
    }
    apply_triage_suppression(ScanContext(root.path(), ScanEnvironment{}, nullptr), report);
    std::vector<std::uint64_t> left;
    for (const CloneGroup& found : report.duplication) left.push_back(found.content_digest >> 60);
    EXPECT_EQ(left, c.left);
  }
}

// Two clone groups over the same files. A copy's place under [accept] hides neither and names
// the groups with a copy there now by their labels; the label's `#copy` hides its own group.
TEST(Suppression, APlaceHidesNoCloneGroupAndNamesTheGroupsThere) {
  auto group = [](std::uint64_t digest, CloneOccurrence first, CloneOccurrence second) {
    CloneGroup found;
    found.token_length = 60;
    found.occurrences = {std::move(first), std::move(second)};
    found.content_digest = digest;
    return found;
  };
  const std::string start = "accept.duplication: ";
  const std::string moves = " names a copy by its lines, which move, so it accepts no clone group; ";
  struct Case {
    const char* name;
    const char* accept;
    std::vector<std::string> notices;
    std::vector<std::uint64_t> left;
  };
  const std::string short_one = "\"clone x2: a.py + b.py #11111111\"";
  const std::string long_one = "\"clone x2: a.py + b.py #22222222\"";
  const Case cases[] = {
      {"a place of one group", "\"./b.py:30-40\"",
       {start + "\"./b.py:30-40\"" + moves + "the group with a copy there is named by its label " + long_one +
        ", which keeps to it"},
       {1, 2}},
      {"a first line both groups start on", "\"a.py:1\"",
       {start + "\"a.py:1\"" + moves + "the groups with a copy there are named by their labels " + short_one + ", " +
        long_one + ", which keep to them"},
       {1, 2}},
      {"a place no group has a copy at", "\"c.py:1-10\"", {start + "\"c.py:1-10\"" + moves + "no clone group has a copy there"},
       {1, 2}},
      {"the label's copy", "\"#22222222\"", {}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    root.write("ravlet.toml", std::string("[accept]\nduplication = [") + c.accept + "]\n");
    AnalysisReport report;
    report.root = root.path();
    report.duplication = {group(0x1111111100000000, {root / "a.py", 1, 10}, {root / "b.py", 1, 10}),
                          group(0x2222222200000000, {root / "a.py", 1, 20}, {root / "b.py", 30, 40})};
    const ScanContext context(root.path(), ScanEnvironment{}, nullptr);
    note_accept_place_texts(context, report);
    apply_triage_suppression(context, report);
    std::vector<Diagnostic> notices;
    for (const std::string& message : c.notices) notices.push_back({Stage::config, root / "ravlet.toml", message});
    EXPECT_EQ(report.meta.issues, notices);
    EXPECT_EQ(hiding_notices(context, &report), notices);
    // Without a scan no group can be named; the text still hides nothing.
    for (Diagnostic& notice : notices) {
      notice.message = notice.message.substr(0, notice.message.find(moves) + moves.size()) +
                       "a scan names the group with a copy there by its label, which keeps to it";
    }
    EXPECT_EQ(hiding_notices(context, nullptr), notices);
    std::vector<std::uint64_t> left;
    for (const CloneGroup& found : report.duplication) left.push_back(found.content_digest >> 60);
    EXPECT_EQ(left, c.left);
  }
}

TEST(Demotion, NoisyDetectorFindingsMoveBehindInTheirOrder) {
  TempDir root;
  root.write(".ravlet/local-metrics/totals.json",
             R"({"first_used":0,"last_used":0,"scans":0,"searches":0,"first_searches":0,"searches_zero_hit":0,)"
             R"("outcomes":{"false_positive:smells/long_function":4},"est_context_bytes_saved":0,)"
             R"("reported_by_detector":{},"resolved_by_detector":{},"reintroduced_by_detector":{},)"
             R"("scans_by_origin":{},"scan_ms_total":0,"scan_files_total":0,"scan_loc_total":0,)"
             R"("config_changes":0,"gate_blocks":0})");
  AnalysisReport report = report_of({smell(SmellKind::long_function, "A"), smell(SmellKind::god_module, "B"),
                                     smell(SmellKind::long_function, "C"), smell(SmellKind::long_parameter_list, "D")});
  metrics::MetricsState state;
  const ScanContext context(root.path(), ScanEnvironment{}, nullptr);
  demote_noisy_detectors(context, &state, report);
  EXPECT_EQ(symbols(report), (std::vector<std::string>{"B", "D", "A", "C"}));

  // The set is computed once per root and metrics state; without a state, for every scan.
  std::filesystem::remove(testing::metrics_path(root, "totals.json"));
  report = report_of({smell(SmellKind::long_function, "A"), smell(SmellKind::god_module, "B")});
  demote_noisy_detectors(context, &state, report);
  EXPECT_EQ(symbols(report), (std::vector<std::string>{"B", "A"}));
  report = report_of({smell(SmellKind::long_function, "A"), smell(SmellKind::god_module, "B")});
  demote_noisy_detectors(context, nullptr, report);
  EXPECT_EQ(symbols(report), (std::vector<std::string>{"A", "B"}));

  TempDir fresh;
  report = report_of({smell(SmellKind::long_function, "A"), smell(SmellKind::god_module, "B")});
  demote_noisy_detectors(ScanContext(fresh.path(), ScanEnvironment{}, nullptr), &state, report);
  EXPECT_EQ(symbols(report), (std::vector<std::string>{"A", "B"}));
}

}  // namespace
}  // namespace ravlet
