/*
 * Tests the JSON report in two forms: the text, indented by two spaces with keys in declaration
 * order, and the nlohmann value from to_json_value, whose keys sort. The tests pin down which
 * fields are left out when empty or zero, how scan diagnostics gate files_skipped and issues,
 * escaping, the replacement of bytes that are not UTF-8, one diagnostic per bad file name, and
 * that text built in parallel pieces matches the library's dump at any thread count.
 */
#include "reporter/report_json.h"

#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <tbb/task_arena.h>

#include "report_builders.h"
#include "util/json_read.h"

namespace ravlet {
namespace {

using namespace report_fixtures;

// Fails the test with the error chain when rendering fails, then returns an empty string so later
// comparisons fail instead of reading an absent value.
std::string render(const AnalysisReport& report, bool scan_diagnostics = false) {
  auto text = render_report_json(report, ReportJsonOptions{scan_diagnostics});
  EXPECT_TRUE(text.has_value()) << (text ? "" : text.error().chain());
  return text ? *text : std::string();
}

TEST(ReportJson, EmptyReportIsMetaAndFiveEmptyArrays) {
  // Even when empty, every list appears as an array and meta holds the mode and zero counts;
  // files_skipped is absent although diagnostics are on, because it is zero. The lists come out as
  // cycles, dead code, boundaries, duplication, smells, unlike the order of the totals in meta.
  EXPECT_EQ(render(AnalysisReport{}, true),
            "{\n"
            "  \"meta\": {\n"
            "    \"mode\": \"full\",\n"
            "    \"boundaries_configured\": false,\n"
            "    \"internal_edges\": 0,\n"
            "    \"external_edges\": 0,\n"
            "    \"analyzed_files\": 0,\n"
            "    \"source_lines\": 0,\n"
            "    \"cycles_total\": 0,\n"
            "    \"dead_code_total\": 0,\n"
            "    \"duplication_total\": 0,\n"
            "    \"boundaries_total\": 0,\n"
            "    \"smells_total\": 0\n"
            "  },\n"
            "  \"cycles\": [],\n"
            "  \"dead_code\": [],\n"
            "  \"boundaries\": [],\n"
            "  \"duplication\": [],\n"
            "  \"smells\": []\n"
            "}");
}

// One finding of every kind, half with their optional fields set and half without.
AnalysisReport report_with_every_record() {
  AnalysisReport report;
  report.meta.mode = ScanMode::diff;
  report.meta.boundaries_configured = true;
  report.meta.internal_edges = 4;
  report.meta.external_edges = 2;
  report.meta.files_skipped = 1;
  report.meta.analyzed_files = 3;
  report.meta.source_lines = 120;
  report.meta.unmatched_boundary_rules = {"ap.domain -x-> app.web"};
  report.meta.issues = {{Stage::parse, "./bad.py", "parsing ./bad.py: unexpected token"}};

  CycleFinding type_only = cycle_of(ActionLevel::info, {"b", "a"});
  type_only.hint = "type-only cycle: may indicate type coupling and dependent abstractions";
  type_only.edges.pop_back();
  report.cycles = {type_only};

  DeadCodeFinding bare = dead_code_of("helper", Confidence::Medium, "./m.py", 0);
  DeadCodeFinding touched = dead_code_of("Old", Confidence::High, "./m.py", 7);
  touched.kind = SymbolKind::class_;
  touched.reason = "added_unreferenced";
  report.dead_code = {bare, touched};

  report.boundaries = {violation_of("./app/domain/service.py")};

  CloneGroup renamed = clone_of({"./x.py", "./y.py"}, 42);
  renamed.hint = "consistent-rename clone";
  // Its first eight hexadecimal digits, leading zeros kept, are the group's copy.
  renamed.content_digest = 0x00c0ffeeffffffffULL;
  // The first group has token length 0, which is still written, and no hint or copy, so those two
  // keys are left out.
  report.duplication = {clone_of({"./x.py", "./x.py"}, 0), renamed};

  SmellFinding module_smell = smell_of(SmellKind::long_function, ActionLevel::warning, 80, "run");
  module_smell.line = 0;
  SmellFinding touched_smell = smell_of(SmellKind::deep_nesting, ActionLevel::must_fix, 6, "walk");
  touched_smell.reason = "introduced_or_touched";
  report.smells = {module_smell, touched_smell};
  // Fills cycles_total through smells_total and the smell_totals legend that the expected text
  // shows.
  settle(report);
  return report;
}

TEST(ReportJson, RecordsKeepDeclarationOrderAndLeaveOutEmptyFields) {
  // Optional keys sit where their fields are declared, not at the end: a cycle's hint comes
  // between modules and edges, and a clone group's copy comes before occurrences and its hint
  // after. Dead code and clone groups come out as advisory and the violation as must_fix, though
  // the builders set no action for them.
  EXPECT_EQ(render(report_with_every_record(), true), R"({
  "meta": {
    "mode": "diff",
    "boundaries_configured": true,
    "internal_edges": 4,
    "external_edges": 2,
    "files_skipped": 1,
    "analyzed_files": 3,
    "source_lines": 120,
    "cycles_total": 1,
    "dead_code_total": 2,
    "duplication_total": 2,
    "boundaries_total": 1,
    "smells_total": 2,
    "smell_totals": {
      "deep_nesting": 1,
      "long_function": 1
    },
    "unmatched_boundary_rules": [
      "ap.domain -x-> app.web"
    ],
    "issues": [
      {
        "stage": "parse",
        "file": "./bad.py",
        "message": "parsing ./bad.py: unexpected token"
      }
    ]
  },
  "cycles": [
    {
      "action": "info",
      "modules": [
        "b",
        "a"
      ],
      "hint": "type-only cycle: may indicate type coupling and dependent abstractions",
      "edges": [
        {
          "from_module": "b",
          "to_module": "a",
          "file": "./m.py",
          "line": 1
        }
      ]
    }
  ],
  "dead_code": [
    {
      "action": "advisory",
      "module": "m",
      "symbol": "helper",
      "kind": "function",
      "confidence": "Medium",
      "file": "./m.py"
    },
    {
      "action": "advisory",
      "module": "m",
      "symbol": "Old",
      "kind": "class",
      "confidence": "High",
      "file": "./m.py",
      "line": 7,
      "reason": "added_unreferenced"
    }
  ],
  "boundaries": [
    {
      "action": "must_fix",
      "from_module": "app.domain.service",
      "to_module": "app.web.views",
      "file": "./app/domain/service.py",
      "line": 2,
      "rule": "app.domain -x-> app.web"
    }
  ],
  "duplication": [
    {
      "action": "advisory",
      "token_length": 0,
      "occurrences": [
        {
          "file": "./x.py",
          "start_row": 1,
          "end_row": 10
        },
        {
          "file": "./x.py",
          "start_row": 21,
          "end_row": 30
        }
      ]
    },
    {
      "action": "advisory",
      "token_length": 42,
      "copy": "00c0ffee",
      "occurrences": [
        {
          "file": "./x.py",
          "start_row": 1,
          "end_row": 10
        },
        {
          "file": "./y.py",
          "start_row": 21,
          "end_row": 30
        }
      ],
      "hint": "consistent-rename clone"
    }
  ],
  "smells": [
    {
      "action": "warning",
      "kind": "long_function",
      "message": "too much",
      "file": "./m.py",
      "symbol": "run",
      "metric": 80,
      "threshold": 10
    },
    {
      "action": "must_fix",
      "kind": "deep_nesting",
      "message": "too much",
      "file": "./m.py",
      "line": 1,
      "symbol": "walk",
      "metric": 6,
      "threshold": 10,
      "reason": "introduced_or_touched"
    }
  ]
})");
}

TEST(ReportJson, ScanIssuesAppearOnlyWhenDiagnosticsAreEnabled) {
  AnalysisReport report = report_with_every_record();
  for (bool enabled : {false, true}) {
    SCOPED_TRACE(enabled);
    // In the value form files_skipped and issues are present only when diagnostics are on; the
    // text form is checked for issues too.
    auto value = report.to_json_value(ReportJsonOptions{enabled});
    ASSERT_TRUE(value.has_value());
    const nlohmann::json& meta = (*value)["meta"];
    EXPECT_EQ(meta.contains("files_skipped"), enabled);
    EXPECT_EQ(meta.contains("issues"), enabled);
    EXPECT_EQ(render(report, enabled).find("\"issues\"") != std::string::npos, enabled);
  }

  // A zero count stays out even with diagnostics on; an issue without a file has no "file".
  report.meta.files_skipped = 0;
  report.meta.issues = {{Stage::config, std::nullopt, "unknown key `x`"}};
  auto value = report.to_json_value(ReportJsonOptions{true});
  ASSERT_TRUE(value.has_value());
  EXPECT_FALSE((*value)["meta"].contains("files_skipped"));
  // The value's dump sorts keys, so message precedes stage, and the absent file gives no key
  // rather than null.
  EXPECT_EQ((*value)["meta"]["issues"].dump(), R"([{"message":"unknown key `x`","stage":"config"}])");
}

TEST(ReportJson, ValueFormSortsKeysButHoldsTheSameDocument) {
  AnalysisReport report = report_with_every_record();
  auto value = report.to_json_value(ReportJsonOptions{true});
  ASSERT_TRUE(value.has_value());
  // One record's keys come out in byte order here, not in the declaration order of the text form.
  EXPECT_EQ((*value)["dead_code"][1].dump(),
            R"({"action":"advisory","confidence":"High","file":"./m.py","kind":"class","line":7,)"
            R"("module":"m","reason":"added_unreferenced","symbol":"Old"})");
  // Parsing the text into the sorting json type drops its key order, so equality shows both forms
  // carry the same keys and values.
  EXPECT_EQ(nlohmann::json::parse(render(report, true)), *value);
}

TEST(ReportJson, TextIsEscapedAsJsonRequiresAndOtherwiseLeftAsUtf8) {
  AnalysisReport report;
  SmellFinding smell = smell_of(SmellKind::magic_numbers, ActionLevel::advisory, 3, "f\"q\"", "C:\\src\\m.py");
  smell.message = "tab\there\nnew \x01 \x1f caf\xc3\xa9 \xe2\x86\x92";
  report.smells = {smell};
  std::string text = render(report);
  EXPECT_NE(text.find(R"("message": "tab\there\nnew \u0001 \u001f café →")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("file": "C:\\src\\m.py")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("symbol": "f\"q\"")"), std::string::npos) << text;
}

// A name that is not UTF-8 is written as the file identity spells it, in both forms: each
// invalid sequence becomes one U+FFFD.
TEST(ReportJson, FileNameThatIsNotUtf8IsWrittenWithReplacementCharacters) {
  struct Case {
    std::string path;
    std::string written;
  };
  // Each case pairs an input path with its expected spelling; the number of replacement characters
  // in each case fixes how many invalid sequences the writer must find in it.
  const Case cases[] = {
      {"./caf\xe9.py", "./caf\uFFFD.py"},
      {"./\xc0\xaf.py", "./\uFFFD\uFFFD.py"},
      {"./\xed\xa0\x80.py", "./\uFFFD\uFFFD\uFFFD.py"},
      {"./cut\xe2\x86", "./cut\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    AnalysisReport report;
    report.dead_code = {dead_code_of("f", Confidence::High, c.path)};
    report.meta.issues = {{Stage::parse, c.path, "reading"}};
    // The text form, read back in order, and the value form must spell the bad name the same way,
    // both in a finding and in a scan issue.
    auto text = read_json_in_order(render(report, true));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ((*text)["dead_code"][0]["file"], c.written);
    EXPECT_EQ((*text)["meta"]["issues"][0]["file"], c.written);
    auto value = report.to_json_value(ReportJsonOptions{});
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ((*value)["dead_code"][0]["file"], c.written);
  }
}

// One diagnostic a name, whatever record holds it and however often, in path order; names that
// are UTF-8 get none.
TEST(ReportJson, FileNamesThatAreNotUtf8GetOneDiagnosticEach) {
  AnalysisReport report = report_with_every_record();
  EXPECT_TRUE(file_name_diagnostics(report).empty());
  // Bad names are spread over an edge, a dead code finding, a violation, a clone occurrence, a
  // smell and a scan issue; two names occur twice across records and still yield one entry each.
  report.cycles[0].edges[0].file = "./z\xff.py";
  report.dead_code[1].file = "./pkg/\xfe/m.py";
  report.boundaries[0].file = "./z\xff.py";
  report.duplication[1].occurrences[1].file = "./pkg/\xfe.py";
  report.smells[0].file = "./a\xe9.py";
  report.meta.issues.push_back({Stage::parse, "./pkg/\xfe/m.py", "reading ./pkg/\xfe/m.py"});
  const std::string message = "file name is not valid UTF-8; reported with U+FFFD in place of its invalid bytes";
  // All entries are from the discover stage. The expected order puts "./pkg/\xfe/m.py" before
  // "./pkg/\xfe.py", which plain byte order, with '.' below '/', would reverse, so names are
  // compared as paths and not as raw strings.
  const std::vector<Diagnostic> expected = {
      {Stage::discover, "./a\xe9.py", message},
      {Stage::discover, "./pkg/\xfe/m.py", message},
      {Stage::discover, "./pkg/\xfe.py", message},
      {Stage::discover, "./z\xff.py", message},
  };
  EXPECT_EQ(file_name_diagnostics(report), expected);
}

TEST(ReportJson, BadBytesOutsidePathsDoNotFailTheReport) {
  AnalysisReport report;
  SmellFinding smell = smell_of(SmellKind::magic_numbers, ActionLevel::advisory, 3, "f");
  smell.message = "caf\xe9 bar";
  report.smells = {smell};
  std::string text = render(report);
  // The invalid byte in a message is replaced by the UTF-8 bytes of U+FFFD, and rendering still
  // succeeds.
  EXPECT_NE(text.find("\"message\": \"caf\xef\xbf\xbd bar\""), std::string::npos) << text;
}

// A report with more items than one run of the parallel writer, nested lists both empty and
// full, and text that must be escaped or repaired inside items of the later runs.
AnalysisReport report_spanning_several_runs() {
  AnalysisReport report = report_with_every_record();
  // Seventy more clone groups and smells: groups hold one to four copies of one path, token
  // lengths run from 50 to 119 and smell metrics from 0 to 69, every ninth message (i = 0 to 63)
  // needs escaping and repair, and smell 67 has a bad path.
  for (std::size_t i = 0; i < 70; ++i) {
    std::vector<std::string> files(1 + i % 4, "./pkg/m" + std::to_string(i) + ".py");
    report.duplication.push_back(clone_of(std::move(files), 50 + i));
    SmellFinding smell = smell_of(SmellKind::long_function, ActionLevel::warning, static_cast<std::uint32_t>(i));
    smell.message = i % 9 == 0 ? "line\nbreak caf\xe9 \x01 \xe2\x86\x92" : "plain";
    if (i == 67) smell.file = "./late\xff.py";
    report.smells.push_back(smell);
  }
  // Clone groups are written straight as text: paths with every byte the dump escapes (and
  // some it does not, and bytes that are not UTF-8), a group larger than a run, and one with no copies.
  std::vector<std::string> odd_paths = {"./q\"uote.py", "./back\\slash.py", "./caf\xc3\xa9 \xe2\x86\x92.py",
                                        "./del\x7f.py", "./sp ace/x.py", "./caf\xe9.py"};
  // Adds one path for each control byte from 1 to 31, giving 37 odd paths in the group.
  for (char c = 1; c < 0x20; ++c) odd_paths.push_back(std::string("./c") + c + ".py");
  // The largest 64-bit token length checks that the widest number is printed in full.
  CloneGroup odd = clone_of(odd_paths, 18446744073709551615ULL);
  odd.hint = "consistent-rename clone: a\nb \xff";
  report.duplication.push_back(odd);
  // Also adds a thousand-copy group, an empty group, a cycle with an empty edge list, and an issue
  // with no file whose message holds a bad byte and a newline.
  report.duplication.push_back(clone_of(std::vector<std::string>(1000, "./big.py"), 7));
  report.duplication.push_back(clone_of({}, 0));
  report.cycles.push_back(cycle_of(ActionLevel::warning, {"a", "b", "c"}));
  report.cycles.back().edges.clear();
  report.meta.issues.push_back({Stage::parse, std::nullopt, "bad \xff byte\nsecond line"});
  settle(report);
  return report;
}

// The text is built in pieces side by side; joined, they must be exactly what the JSON library
// prints for the whole document, whatever the number of threads.
TEST(ReportJson, PiecesJoinToTheDumpOfTheWholeDocument) {
  struct Case {
    const char* name;
    AnalysisReport report;
    bool scan_diagnostics;
  };
  AnalysisReport one_list_only;
  one_list_only.dead_code = {dead_code_of("f", Confidence::High)};
  const std::vector<Case> cases = {
      {"empty", AnalysisReport{}, true},
      {"one list only", one_list_only, false},
      {"every record", report_with_every_record(), true},
      {"several runs", report_spanning_several_runs(), true},
      {"several runs without diagnostics", report_spanning_several_runs(), false},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    const ReportJsonOptions options{item.scan_diagnostics};
    // The library's own print of what the text says.
    std::string expected;
    // The reference is the library's own indented dump of the text, parsed in order, with
    // non-ASCII kept and bad bytes replaced, made in a one-thread arena; a failed ASSERT leaves
    // only the lambda and leaves expected empty.
    tbb::task_arena(1).execute([&] {
      auto document = read_json_in_order(render(item.report, item.scan_diagnostics));
      ASSERT_TRUE(document.has_value());
      expected = document->dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    });
    // The same report is written under one and three threads, and both the joined pieces and the
    // single-string render must equal the reference byte for byte.
    for (int threads : {1, 3}) {
      SCOPED_TRACE(threads);
      tbb::task_arena arena(threads);
      arena.execute([&] {
        auto pieces = render_report_json_pieces(item.report, options);
        ASSERT_TRUE(pieces.has_value());
        std::string joined;
        for (const std::string& piece : *pieces) joined += piece;
        EXPECT_EQ(joined, expected);
        EXPECT_EQ(render(item.report, item.scan_diagnostics), expected);
      });
    }
  }
}

TEST(ReportJson, SmellTotalsListKindsInByteOrder) {
  AnalysisReport report;
  // Kinds arrive unsorted with long_function twice; the legend counts it as 2 and orders keys by
  // bytes, so n_plus_one_call precedes narrating_code because '_' sorts below 'a'.
  report.smells = {smell_of(SmellKind::long_function, ActionLevel::warning, 1),
                   smell_of(SmellKind::n_plus_one_call, ActionLevel::warning, 1),
                   smell_of(SmellKind::deep_nesting, ActionLevel::warning, 1),
                   smell_of(SmellKind::narrating_code, ActionLevel::warning, 1),
                   smell_of(SmellKind::long_function, ActionLevel::warning, 1)};
  settle(report);
  auto document = read_json_in_order(render(report));
  ASSERT_TRUE(document.has_value());
  EXPECT_EQ((*document)["meta"]["smell_totals"].dump(),
            R"({"deep_nesting":1,"long_function":2,"n_plus_one_call":1,"narrating_code":1})");
}

}  // namespace
}  // namespace ravlet
