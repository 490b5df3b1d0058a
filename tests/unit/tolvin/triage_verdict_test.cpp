/*
 * Tests for triage_finding, which puts a verdict on the findings that the last recorded scan of
 * the current git branch saw. Each test makes a git repository on "main" and saves a branch ledger
 * of aged entries with save_last_scan. It then calls triage through the helper below and checks
 * the labels returned, the verdict map from load_triage, the outcome events in the log and the
 * totals. Refused requests must leave no triage.json behind.
 */
#include "tolvin/triage_verdict.h"

#include <algorithm>

#include <fmt/format.h>

#include "metrics/event_log.h"
#include "metrics/state.h"
#include "metrics/store_fixture.h"
#include "metrics/triage_store.h"
#include "scan_context/scan_context.h"

namespace ravlet {
namespace {

using testing::TempDir;

// The leading 1 and the file "app/Mod.py" are fixed, so every label renders as "kind @
// app/Mod.py::symbol", as the expected texts below spell it.
metrics::AgedEntry aged_smell(SmellKind kind, std::string symbol) {
  return metrics::AgedEntry{1, Label{Label::Smell{kind, "app/Mod.py", std::move(symbol)}},
                            Detector{Detector::Smell{kind}}};
}

// A ledger of the branch "main" that holds `prints`.
Status save_ledger(const TempDir& root, metrics::PrintsMap prints) {
  metrics::BranchBaselines ledger;
  ledger.branches["main"] = metrics::BranchEntry{1, std::move(prints)};
  // Callers assert the returned status; seed does so with ASSERT_TRUE, which returns only from
  // seed on failure, not from the calling test.
  return metrics::save_last_scan(root.path(), std::move(ledger));
}

// A repository on main whose last recorded scan saw two long functions and a god module.
void seed(const TempDir& root) {
  // The branch must be "main", the key the ledger is saved under, or triage would not find these
  // prints.
  testing::make_git_repository(root.path(), "main");
  metrics::PrintsMap prints;
  prints[Pillar::smells]["a1"] = aged_smell(SmellKind::long_function, "Build");
  prints[Pillar::smells]["b2"] = aged_smell(SmellKind::god_module, "Module");
  prints[Pillar::smells]["c3"] = aged_smell(SmellKind::long_function, "parse");
  // An empty cycles part means the scan ran and found no cycle. It yields the "(the last scan
  // found no 'cycles' finding)" text, which dead_code also gets though it has no part at all.
  prints[Pillar::cycles];
  ASSERT_TRUE(save_ledger(root, prints));
}

// The tool's call for a repository that is its own scan root.
Expected<std::vector<std::string>> triage(metrics::MetricsState& state, const TempDir& root, const std::string& pillar,
                                          const std::string& match, const std::string& verdict,
                                          std::optional<std::string> note) {
  return triage_finding(state, ScanContext(root.path(), ScanEnvironment{}, nullptr), nullptr, pillar, match, verdict,
                        std::move(note));
}

// The outcomes the log holds, written when the verdicts were.
std::vector<metrics::OutcomeEvent> logged_outcomes(const std::string& root) {
  std::vector<metrics::OutcomeEvent> outcomes;
  // std::get throws if an event is not an OutcomeEvent, so these tests rely on the log holding
  // only outcome events.
  for (auto& event : metrics::read_events(root)) outcomes.push_back(std::get<metrics::OutcomeEvent>(event.data));
  return outcomes;
}

TEST(Triage, MarksMatchesCaseInsensitivelyAndCountsOutcomesPerDetector) {
  metrics::MetricsState state;
  TempDir root;
  seed(root);
  // "APP/mod" matches "app/Mod.py" only because matching ignores letter case, so all three
  // findings are marked.
  auto labels = triage(state, root, "smells", "APP/mod", "false_positive", "noisy");
  ASSERT_TRUE(labels) << labels.error().chain();
  EXPECT_EQ(*labels, (std::vector<std::string>{"long_function @ app/Mod.py::Build", "god_module @ app/Mod.py::Module",
                                               "long_function @ app/Mod.py::parse"}));
  metrics::VerdictMap verdicts = metrics::load_triage(root.path());
  ASSERT_EQ(verdicts.size(), 3u);
  EXPECT_EQ(verdicts.at("b2").verdict, "false_positive");
  EXPECT_EQ(verdicts.at("b2").note, "noisy");
  auto outcomes = logged_outcomes(root.path());
  // Outcomes are logged per detector, not per finding: one event for the god module and one for
  // both long functions with a count of 2.
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[0], (metrics::OutcomeEvent{"smells/god_module", "false_positive", 1, "noisy", std::nullopt}));
  EXPECT_EQ(outcomes[1].pillar, "smells/long_function");
  EXPECT_EQ(outcomes[1].count, 2u);

  auto cleared = triage(state, root, "smells", "parse", "clear", std::nullopt);
  ASSERT_TRUE(cleared);
  EXPECT_EQ(cleared->size(), 1u);
  EXPECT_FALSE(metrics::load_triage(root.path()).contains("c3"));
  EXPECT_EQ(logged_outcomes(root.path()).back(),
            (metrics::OutcomeEvent{"smells/long_function", "false_positive", 0, std::nullopt, 1}));
}

// The counts hold each finding's standing verdict once: a verdict given again counts nothing, a
// changed one moves, a cleared one leaves.
TEST(Triage, CountsHoldEachFindingsStandingVerdictOnce) {
  metrics::MetricsState state;
  TempDir root;
  seed(root);
  using Counts = std::map<std::pair<std::string, std::string>, std::uint64_t>;
  // Totals are keyed by (verdict, detector) pairs.
  const std::pair<std::string, std::string> debt{"debt", "smells/god_module"};
  const std::pair<std::string, std::string> dismissed{"false_positive", "smells/god_module"};
  struct Step {
    const char* verdict;
    Counts standing;
  };
  // Debt gives debt 1, and debt again leaves it at 1. False_positive moves it, so debt becomes 0
  // and dismissed 1. Clear sets both to 0, and the keys stay with a 0.
  const Step steps[] = {
      {"debt", {{debt, 1}}},
      {"debt", {{debt, 1}}},
      {"false_positive", {{debt, 0}, {dismissed, 1}}},
      {"clear", {{debt, 0}, {dismissed, 0}}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.verdict);
    ASSERT_TRUE(triage(state, root, "smells", "Module", step.verdict, std::nullopt));
    EXPECT_EQ(metrics::load_totals(root.path()).outcomes, step.standing);
  }
}

TEST(Triage, RefusesBadRequestsWithTheirTexts) {
  metrics::MetricsState state;
  TempDir root;
  seed(root);
  struct Case {
    const char* pillar;
    const char* match;
    const char* verdict;
    std::string error;
  };
  // Verdict and pillar names are matched with their exact case, unlike the match text. An
  // unmatched text lists every known label.
  const Case cases[] = {
      {"smells", "", "Debt", "verdict must be debt | false_positive | clear"},
      {"Smells", "", "debt", "unknown pillar 'Smells'"},
      {"smells", "Nothing", "debt",
       "no 'smells' finding matches 'Nothing'; known: long_function @ app/Mod.py::Build | god_module @ "
       "app/Mod.py::Module | long_function @ app/Mod.py::parse"},
      // The last scan saw no cycle (an empty part) and no dead code (no part at all).
      {"cycles", "", "debt", "no 'cycles' finding matches ''; known: none (the last scan found no 'cycles' finding)"},
      {"dead_code", "", "debt",
       "no 'dead_code' finding matches ''; known: none (the last scan found no 'dead_code' finding)"},
  };
  for (const Case& c : cases) {
    auto result = triage(state, root, c.pillar, c.match, c.verdict, std::nullopt);
    ASSERT_FALSE(result) << c.pillar;
    EXPECT_EQ(result.error().chain(), c.error);
  }
  // None of the refusals may write a verdict file.
  EXPECT_FALSE(testing::exists(testing::metrics_path(root, "triage.json")));

  // A branch with no saved ledger gets "(scan first)" instead of the empty-part text.
  TempDir never_scanned;
  testing::make_git_repository(never_scanned.path(), "main");
  auto unknown = triage(state, never_scanned, "smells", "", "debt", std::nullopt);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().chain(), "no 'smells' finding matches ''; known: none (scan first)");

  // A folder with no git repository is refused before any matching.
  TempDir no_git;
  auto detached = triage(state, no_git, "smells", "", "debt", std::nullopt);
  ASSERT_FALSE(detached);
  EXPECT_EQ(detached.error().chain(), "triage requires a named git branch");
}

// A verdict an earlier version stored under a method's own name hides every method of that name in
// the file; clearing one of them withdraws it, while verdicts given since are left as they are.
TEST(Triage, ClearingAMethodWithdrawsTheVerdictOfItsEarlierName) {
  metrics::MetricsState state;
  TempDir root;
  testing::make_git_repository(root.path(), "main");
  metrics::PrintsMap prints;
  prints[Pillar::smells]["a1"] = aged_smell(SmellKind::long_function, "Order.save");
  prints[Pillar::smells]["b2"] = aged_smell(SmellKind::long_function, "Invoice.save");
  ASSERT_TRUE(save_ledger(root, prints));
  // "e1" has no identity field, as an earlier version stored it; "e2" has identity 2. Both carry
  // the unqualified label "save".
  root.write(".ravlet/local-metrics/triage.json",
             R"({"e1": {"verdict": "debt", "pillar": "smells", "label": "long_function @ app/Mod.py::save", "ts": 1},)"
             R"( "e2": {"verdict": "debt", "pillar": "smells", "label": "long_function @ app/Mod.py::save", "ts": 1,)"
             R"( "identity": 2}})");
  ASSERT_TRUE(triage(state, root, "smells", "Invoice.save", "debt", std::nullopt));
  metrics::VerdictMap verdicts = metrics::load_triage(root.path());
  // A verdict given now is stored with the qualified identity, and the older "e1" is left alone.
  EXPECT_EQ(verdicts.at("b2").identity, metrics::kQualifiedIdentities);
  EXPECT_TRUE(verdicts.contains("e1"));

  // Clearing Order.save removes "e1", whose bare "save" covered it. It keeps "e2", which has an
  // identity, and "b2", the verdict for Invoice.save.
  ASSERT_TRUE(triage(state, root, "smells", "Order.save", "clear", std::nullopt));
  verdicts = metrics::load_triage(root.path());
  EXPECT_FALSE(verdicts.contains("e1"));
  EXPECT_TRUE(verdicts.contains("e2"));
  EXPECT_TRUE(verdicts.contains("b2"));
}

// A match copied from a whole label marks that finding alone, though the label is part of
// another's; a match names a module from its first component, so the module of a folder beside it
// whose name ends so is not marked.
TEST(Triage, AWholeLabelMarksThatFindingAlone) {
  metrics::MetricsState state;
  TempDir root;
  testing::make_git_repository(root.path(), "main");
  auto dead = [](const char* module) {
    return metrics::AgedEntry{1, Label{Label::DeadCode{module, "unused_helper", "function"}},
                              Detector{Detector::DeadCode{"function"}}};
  };
  auto cycle = [](const char* modules) {
    return metrics::AgedEntry{1, Label{Label::Cycle{modules}}, Detector{Detector::Cycles{}}};
  };
  metrics::PrintsMap prints;
  prints[Pillar::dead_code]["d1"] = dead("util");
  prints[Pillar::dead_code]["d2"] = dead("functions.gamma.util");
  // The label of "c1" is the start of the label of "c2", which the cycle cases rely on.
  prints[Pillar::cycles]["c1"] = cycle("a \xe2\x86\x94 b");
  prints[Pillar::cycles]["c2"] = cycle("a \xe2\x86\x94 b \xe2\x86\x94 c");
  ASSERT_TRUE(save_ledger(root, prints));
  struct Case {
    const char* pillar;
    const char* match;
    std::vector<std::string> marked;
  };
  // A whole label marks only its own finding even when it begins another's label. A bare symbol
  // like "unused_helper", or a module like "b", marks every finding that contains it.
  const Case cases[] = {
      {"dead_code", "util::unused_helper (function)", {"util::unused_helper (function)"}},
      {"dead_code", "UTIL::unused_helper", {"util::unused_helper (function)"}},
      {"dead_code", "functions.gamma.util::unused_helper", {"functions.gamma.util::unused_helper (function)"}},
      {"dead_code", "unused_helper", {"util::unused_helper (function)", "functions.gamma.util::unused_helper (function)"}},
      {"cycles", "a \xe2\x86\x94 b", {"a \xe2\x86\x94 b"}},
      {"cycles", "b", {"a \xe2\x86\x94 b", "a \xe2\x86\x94 b \xe2\x86\x94 c"}},
  };
  for (const Case& c : cases) {
    auto marked = triage(state, root, c.pillar, c.match, "debt", std::nullopt);
    ASSERT_TRUE(marked) << c.match << ": " << marked.error().chain();
    std::vector<std::string> expected = c.marked, got = *marked;
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected) << c.match;
    // Each case clears its own verdicts, so the next case starts with none stored.
    ASSERT_TRUE(triage(state, root, c.pillar, c.match, "clear", std::nullopt));
  }
  // "gamma.util" ends "functions.gamma.util" but does not start at its first component, so it
  // names no module and the request is refused.
  auto tail = triage(state, root, "dead_code", "gamma.util::unused_helper", "debt", std::nullopt);
  ASSERT_FALSE(tail);
  EXPECT_TRUE(tail.error().chain().starts_with("no 'dead_code' finding matches 'gamma.util::unused_helper'"));
}

// The whole list of a large project would fill the agent's context: ten, the closest first.
TEST(Triage, ALongListNamesTheClosestFindingsFirstAndCountsTheRest) {
  metrics::MetricsState state;
  TempDir root;
  testing::make_git_repository(root.path(), "main");
  metrics::PrintsMap prints;
  std::vector<std::string> steps;
  // Twelve step functions plus Parser.parse give thirteen findings. The refusal lists ten:
  // Parser.parse, closest to the typo, comes first, then step00 to step08, and "and 3 more" counts
  // step09 to step11.
  for (int index = 0; index < 12; ++index) {
    steps.push_back(fmt::format("step{:02}", index));
    prints[Pillar::smells][fmt::format("a{:02}", index)] = aged_smell(SmellKind::long_function, steps.back());
  }
  prints[Pillar::smells]["ff"] = aged_smell(SmellKind::long_function, "Parser.parse");
  ASSERT_TRUE(save_ledger(root, prints));
  std::string known = "long_function @ app/Mod.py::Parser.parse";
  for (int index = 0; index < 9; ++index) known += " | long_function @ app/Mod.py::" + steps[index];
  auto typo = triage(state, root, "smells", "Parsre.parse", "debt", std::nullopt);
  ASSERT_FALSE(typo);
  EXPECT_EQ(typo.error().chain(), "no 'smells' finding matches 'Parsre.parse'; known: " + known + " | and 3 more");
}

TEST(Triage, MalformedVerdictFileIsKeptBesideTheNewOne) {
  metrics::MetricsState state;
  TempDir root;
  seed(root);
  // The file is cut off in the middle of a value, so it cannot be parsed.
  root.write(".ravlet/local-metrics/triage.json", "{\"old\": {\"verdict\": ");
  ::testing::internal::CaptureStderr();
  auto labels = triage(state, root, "smells", "Module", "debt", std::nullopt);
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(labels);
  // The unreadable file is kept byte for byte as triage.json.bad. The new triage.json holds only
  // the new verdict, and stderr names the kept file.
  EXPECT_EQ(testing::read_text(testing::metrics_path(root, "triage.json.bad")), "{\"old\": {\"verdict\": ");
  EXPECT_EQ(metrics::load_triage(root.path()).size(), 1u);
  EXPECT_NE(err.find("triage.json.bad"), std::string::npos);
}

}  // namespace
}  // namespace ravlet
