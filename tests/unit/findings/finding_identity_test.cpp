/*
 * Tests how findings get their gate keys and identities. Keys join pillar, place and names into
 * one string. Identities compare a typed finding with the record spelling its text, with bytes
 * that are not UTF-8 read as U+FFFD. Given a RenamedModules map, an identity links through
 * renamed_from to the one each earlier version would have given, latest first. label_holds and
 * identity_file_text decide how label texts are matched and how files are named below the project
 * root.
 */
#include "findings/finding_identity.h"

#include <string>

#include <gtest/gtest.h>

namespace ravlet {
namespace {

// Modules stay fixed at a and b, so only the edges differ between cycle keys.
CycleFinding cycle(std::vector<CycleEdge> edges) {
  CycleFinding finding;
  finding.modules = {"a", "b"};
  finding.edges = std::move(edges);
  return finding;
}

// Every group is 40 tokens long, and every duplication key below starts with that length.
CloneGroup clone(std::vector<CloneOccurrence> occurrences) {
  CloneGroup group;
  group.token_length = 40;
  group.occurrences = std::move(occurrences);
  return group;
}

// end_line is set after make so the tests can give it a value below the start line or zero.
SmellFinding smell(std::uint64_t line, std::uint64_t end_line) {
  SmellFinding finding =
      SmellFinding::make(SmellKind::long_function, "m", "s.py", line, "run", ActionLevel::warning, 1, 1);
  finding.end_line = end_line;
  return finding;
}

TEST(GateKeys, KeysNameKindPlaceAndNames) {
  DeadCodeFinding dead;
  dead.module = "util";
  dead.symbol = "old_fn";
  dead.file = "u.py";
  dead.line = 40;
  BoundaryViolation boundary{ActionLevel::must_fix, "app.views", "app.db", "v.py", 12, "app.views -x-> app.db"};
  const CycleEdge a_to_b{"a", "b", "A.py", 3};
  const CycleEdge b_to_a{"b", "a", "B.py", 5};
  struct Case {
    std::string got, want;
  };
  DeadCodeFinding unlined = dead;
  unlined.line = 0;
  unlined.kind = SymbolKind::method;
  DeadCodeFinding not_utf8 = dead;
  not_utf8.file = "bad\xff.py";
  // With an empty root, paths appear as given. Dead code keys read kind|file:line|module::symbol.
  // Cycle edges and clone occurrences come out sorted by file whatever their input order, and an
  // empty list leaves the key ending in its separator. A smell end line below the start or equal
  // to zero is written as the start line.
  const Case cases[] = {
      {dead_code_finding_key(dead, ""), "dead_code/function|u.py:40|util::old_fn"},
      {dead_code_finding_key(unlined, ""), "dead_code/method|u.py:0|util::old_fn"},
      {dead_code_finding_key(not_utf8, ""), "dead_code/function|bad\uFFFD.py:40|util::old_fn"},
      {boundary_finding_key(boundary, ""), "boundaries|v.py:12|app.views>app.db|app.views -x-> app.db"},
      {cycle_finding_key(cycle({b_to_a, a_to_b}), ""), "cycles|A.py:3:a>b|B.py:5:b>a"},
      {cycle_finding_key(cycle({}), ""), "cycles|"},
      {duplication_finding_key(clone({{"b.py", 1, 9}, {"a.py", 20, 28}}), ""), "duplication|tokens:40|a.py:20-28|b.py:1-9"},
      {duplication_finding_key(clone({}), ""), "duplication|tokens:40|"},
      {smell_finding_key(smell(12, 3), ""), "smells/long_function|s.py:12-12|run"},
      {smell_finding_key(smell(12, 30), ""), "smells/long_function|s.py:12-30|run"},
      {smell_finding_key(smell(12, 0), ""), "smells/long_function|s.py:12-12|run"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(GateKeys, ListOrderDoesNotMatterButLinesDo) {
  const CycleEdge a_to_b{"a", "b", "A.py", 3};
  const CycleEdge b_to_a{"b", "a", "B.py", 5};
  const CycleEdge moved{"b", "a", "B.py", 6};
  EXPECT_EQ(cycle_finding_key(cycle({a_to_b, b_to_a}), ""), cycle_finding_key(cycle({b_to_a, a_to_b}), ""));
  EXPECT_NE(cycle_finding_key(cycle({a_to_b, b_to_a}), ""), cycle_finding_key(cycle({a_to_b, moved}), ""));
  EXPECT_EQ(duplication_finding_key(clone({{"a.py", 1, 2}, {"b.py", 3, 4}}), ""),
            duplication_finding_key(clone({{"b.py", 3, 4}, {"a.py", 1, 2}}), ""));
}

// A typed finding and its JSON record, which spells bad bytes as U+FFFD, are one finding; the
// labels the metrics files keep are UTF-8.
TEST(FindingIdentities, TextsThatAreNotUtf8CountAsTheirRecordsSpellThem) {
  // Each case pairs a typed finding holding bytes that are not UTF-8 with the identity built from
  // strings that spell those bytes as U+FFFD.
  CycleFinding cycle_finding = cycle({});
  cycle_finding.modules = {"pkg.caf\xe9", "pkg.b"};
  DeadCodeFinding dead;
  dead.module = "caf\xe9";
  dead.symbol = "old_fn";
  BoundaryViolation boundary{ActionLevel::must_fix, "app.\xff", "app.db", "v.py", 12, "app.* -x-> app.db"};
  SmellFinding smell_finding = smell(3, 3);
  smell_finding.file = "s\xff.py";
  struct Case {
    FindingIdentity typed, recorded;
    std::string label;
  };
  const Case cases[] = {
      {finding_identity(cycle_finding, "", {}), cycle_identity({"pkg.caf\uFFFD", "pkg.b"}),
       "pkg.b \u2194 pkg.caf\uFFFD"},
      {finding_identity(dead, "", {}), dead_code_identity("caf\uFFFD", "old_fn", "function"),
       "caf\uFFFD::old_fn (function)"},
      {finding_identity(boundary, "", {}), boundary_identity("app.\uFFFD", "app.db", "app.* -x-> app.db"),
       "app.\uFFFD -> app.db (app.* -x-> app.db)"},
      {finding_identity(clone({{"b\xff.py", 1, 9}, {"a.py", 20, 28}}), "", {}),
       duplication_identity({"a.py", "b\uFFFD.py"}),
       "clone x2: a.py + b\uFFFD.py"},
      {finding_identity(smell_finding, "", {}),
       smell_identity(SmellKind::long_function, "long_function", "s\uFFFD.py", "run"),
       "long_function @ s\uFFFD.py::run"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.typed, c.recorded) << c.label;
    EXPECT_EQ(c.typed.label.fmt(), c.label);
  }
}

// A finding about modules that earlier versions named otherwise carries the identity they gave it,
// every module under its name then; one about no such module, or no module at all, carries none.
TEST(FindingIdentities, ModulesEarlierVersionsNamedOtherwiseGiveTheIdentityTheyGave) {
  // Named alike by the version before, otherwise by the one before that.
  const RenamedModules renamed = {{"grid.core.numeric", {"grid.core.numeric", "core.numeric"}},
                                  {"grid.core", {"grid.core", "core"}}};
  // Of the two cycle modules, only grid.core.numeric is in the map. The version before named it
  // alike, so the earlier identity uses the older name core.numeric and keeps grid.linalg.
  CycleFinding partly = cycle({});
  partly.modules = {"grid.core.numeric", "grid.linalg"};
  DeadCodeFinding dead;
  dead.module = "grid.core.numeric";
  // The earlier fingerprint checked after the loop hashes this symbol without its Array. prefix,
  // as helper.
  dead.symbol = "Array.helper";
  dead.kind = SymbolKind::method;
  // grid.linalg is absent from this map, so this finding gets no earlier identity.
  DeadCodeFinding kept = dead;
  kept.module = "grid.linalg";
  // Only the target module is renamed; the source module and the rule text stay as they are.
  BoundaryViolation boundary{ActionLevel::must_fix, "grid.linalg", "grid.core", "l.py", 3, "grid.* -x-> grid.core"};
  // A god_module's symbol is the module name itself, so its earlier identity carries core while
  // the file path stays unchanged.
  SmellFinding god = SmellFinding::make(SmellKind::god_module, "m", "grid/core/__init__.py", 0, "grid.core",
                                        ActionLevel::warning, 1, 1);
  // A long_function whose symbol equals a renamed module name is not renamed: the test expects no
  // earlier identity for it.
  SmellFinding named_like_a_module = smell(3, 3);
  named_like_a_module.symbol = "grid.core";
  struct Case {
    std::string name;
    FindingIdentity identity;
    std::optional<FindingIdentity> earlier;
  };
  const Case cases[] = {
      {"a cycle through one renamed module", finding_identity(partly, "", renamed),
       cycle_identity({"core.numeric", "grid.linalg"})},
      {"a method of a renamed module, unqualified before that", finding_identity(dead, "", renamed),
       dead_code_identity("core.numeric", "Array.helper", "method")},
      {"a module that kept its name", finding_identity(kept, "", renamed), std::nullopt},
      {"a boundary to a renamed module", finding_identity(boundary, "", renamed),
       boundary_identity("grid.linalg", "core", "grid.* -x-> grid.core")},
      {"a god module", finding_identity(god, "", renamed),
       smell_identity(SmellKind::god_module, "god_module", "grid/core/__init__.py", "core")},
      {"a function's smell whose symbol reads as a module", finding_identity(named_like_a_module, "", renamed),
       std::nullopt},
      {"a clone group", finding_identity(clone({{"grid/core/numeric.py", 1, 9}, {"a.py", 2, 8}}), "", renamed),
       std::nullopt},
  };
  for (const Case& c : cases) {
    // Presence is checked first, so a missing identity is never dereferenced on the next line.
    ASSERT_EQ(c.identity.renamed_from != nullptr, c.earlier.has_value()) << c.name;
    if (c.earlier) EXPECT_EQ(*c.identity.renamed_from, *c.earlier) << c.name;
  }
  // The verdicts of versions before qualified names are read under the earlier module name too.
  EXPECT_EQ(cases[1].identity.renamed_from->earlier_fingerprint,
            hash_key_strings({"core.numeric", "helper", "method"}));
}

// Each version that named some module of a finding otherwise gives one identity, the latest first,
// each holding the one before it; a version that named them all as the version after it did gives
// none.
TEST(FindingIdentities, EachVersionThatNamedAModuleOtherwiseGivesItsOwnIdentity) {
  // Each list holds a module's earlier names, the version before first. A one-entry list gives
  // that name for the older version too, as the "linalg ↔ util" label shows.
  const RenamedModules renamed = {
      {"functions.beta.util", {"util"}},                               // the version before only
      {"vendor.grid.core", {"grid.core", "core"}},                     // both versions
      {"grid.linalg", {"grid.linalg", "linalg"}},                      // the older version only
  };
  CycleFinding both = cycle({});
  both.modules = {"functions.beta.util", "grid.linalg"};
  auto helper_of = [](const char* module) {
    DeadCodeFinding finding;
    finding.module = module;
    finding.symbol = "helper";
    return finding;
  };
  const DeadCodeFinding chained = helper_of("vendor.grid.core");
  const DeadCodeFinding older_only = helper_of("grid.linalg");

  const FindingIdentity cycle_now = finding_identity(both, "", renamed);
  ASSERT_NE(cycle_now.renamed_from, nullptr);
  // The version before renamed only functions.beta.util, to util, and the label sorts the modules.
  EXPECT_EQ(cycle_now.renamed_from->label.fmt(), "grid.linalg ↔ util");
  ASSERT_NE(cycle_now.renamed_from->renamed_from, nullptr);
  // The older version renamed grid.linalg to linalg and keeps util, and the chain ends there.
  EXPECT_EQ(cycle_now.renamed_from->renamed_from->label.fmt(), "linalg ↔ util");
  EXPECT_EQ(cycle_now.renamed_from->renamed_from->renamed_from, nullptr);

  const FindingIdentity chained_now = finding_identity(chained, "", renamed);
  ASSERT_NE(chained_now.renamed_from, nullptr);
  // vendor.grid.core changes name in both versions, so the chain is two deep with core innermost.
  EXPECT_EQ(*chained_now.renamed_from->renamed_from, dead_code_identity("core", "helper", "function"));
  FindingIdentity previous = dead_code_identity("grid.core", "helper", "function");
  // The expected middle identity takes the computed inner link before the comparison.
  previous.renamed_from = chained_now.renamed_from->renamed_from;
  EXPECT_EQ(*chained_now.renamed_from, previous);

  const FindingIdentity older_now = finding_identity(older_only, "", renamed);
  ASSERT_NE(older_now.renamed_from, nullptr);
  // The version before kept grid.linalg, so the first link already names linalg.
  EXPECT_EQ(*older_now.renamed_from, dead_code_identity("linalg", "helper", "function"));
}

// A text names a module from its first component: one that starts inside a module's dotted name
// picks no module whose name merely ends so, which a folder beside it may hold. The rest of a label
// is read as a piece of text, as before.
TEST(FindingIdentities, ATextNamesAModuleFromItsFirstComponent) {
  struct Case {
    Pillar pillar;
    const char* label;
    const char* text;
    bool holds;
  };
  // Texts that start partway into a dotted module name fail, such as util, gamma.util or til
  // against functions.gamma.util, and cart against shop.cart. Texts that start at a module's first
  // component, inside a symbol, in a file path, in rule text or in a clone label hold, as does the
  // empty text.
  const Case cases[] = {
      {Pillar::dead_code, "util::unused_helper (function)", "util::unused_helper", true},
      {Pillar::dead_code, "functions.gamma.util::unused_helper (function)", "util::unused_helper", false},
      {Pillar::dead_code, "functions.gamma.util::unused_helper (function)", "gamma.util::unused_helper", false},
      {Pillar::dead_code, "functions.gamma.util::unused_helper (function)", "til::unused_helper", false},
      {Pillar::dead_code, "functions.gamma.util::unused_helper (function)", "functions.gamma.util::unused", true},
      {Pillar::dead_code, "functions.gamma.util::unused_helper (function)", ".util::unused_helper", true},
      {Pillar::dead_code, "functions.gamma.util::unused_helper (function)", "unused_helper", true},
      {Pillar::dead_code, "functions.gamma.util::unused_helper (function)", "", true},
      {Pillar::dead_code, "shop.cart::Basket.same (method)", "same", true},
      {Pillar::dead_code, "shop.cart::Basket.same (method)", "cart::Basket", false},
      {Pillar::cycles, "functions.gamma.util \xe2\x86\x94 handler", "util \xe2\x86\x94 handler", false},
      {Pillar::cycles, "functions.gamma.util \xe2\x86\x94 handler", "handler", true},
      {Pillar::boundaries, "app.billing -> app.orders (app.billing -x-> app.orders)", "billing -> app.orders", false},
      {Pillar::boundaries, "app.billing -> app.orders (app.billing -x-> app.orders)", "-x-> app.orders", true},
      {Pillar::smells, "god_module @ functions/gamma/util.py::functions.gamma.util", "gamma.util", false},
      {Pillar::smells, "god_module @ functions/gamma/util.py::functions.gamma.util", "gamma/util.py", true},
      {Pillar::smells, "long_function @ app/legacy.py::Order.remember", "legacy.py::Order.remember", true},
      {Pillar::smells, "long_function @ app/legacy.py::Order.remember", "remember", true},
      {Pillar::duplication, "clone x2: app/export.py + app/report.py #2e21810f", "port.py", true},
  };
  for (const Case& c : cases) EXPECT_EQ(label_holds(c.pillar, c.label, c.text), c.holds) << c.label << " / " << c.text;
}

// One file under every spelling of the root that the command line and the agent server meet: who
// a finding is never depends on it, and is written alike on every platform.
TEST(FindingIdentities, FilesAreNamedBelowTheRootHoweverItIsSpelled) {
  struct Case {
    std::string root, file;
  } cases[] = {
      {".", "./pkg/m.py"}, {"/home/u/src/app", "/home/u/src/app/pkg/m.py"}, {"/home/u/src/app/", "/home/u/src/app/pkg/m.py"},
      {"../app", "../app/pkg/m.py"}, {"/x/app/../app", "/x/app/../app/pkg/m.py"},
#ifdef _WIN32
      {"Z:\\x\\app", "Z:\\x\\app\\pkg\\m.py"}, {"\\\\?\\Z:\\x\\app", "\\\\?\\Z:\\x\\app\\pkg\\m.py"},
      {".", ".\\pkg\\m.py"},
#endif
  };
  for (const Case& c : cases) {
    SmellFinding messy = SmellFinding::make(SmellKind::deep_nesting, "m", c.file, 3, "messy", ActionLevel::warning, 1, 1);
    messy.end_line = 9;
    const FindingIdentity identity = finding_identity(messy, c.root, {});
    // Label, fingerprint and gate key all use the root-relative path, so the finding keeps one
    // identity under every spelling of the root.
    EXPECT_EQ(identity.label.fmt(), "deep_nesting @ pkg/m.py::messy") << c.root;
    EXPECT_EQ(identity.fingerprint, smell_identity(SmellKind::deep_nesting, "deep_nesting", "pkg/m.py", "messy").fingerprint)
        << c.root;
    EXPECT_EQ(smell_finding_key(messy, c.root), "smells/deep_nesting|pkg/m.py:3-9|messy") << c.root;
    // Dropping the last four characters removes m.py under either separator, giving a sibling n.py
    // for the second clone occurrence.
    const std::string other = c.file.substr(0, c.file.size() - 4) + "n.py";
    EXPECT_EQ(finding_identity(clone({{c.file, 1, 9}, {other, 20, 28}}), c.root, {}).label.fmt(),
              "clone x2: pkg/m.py + pkg/n.py")
        << c.root;
  }
  // A file outside the root keeps the path it has.
  std::string buffer;
  // A path outside /x/app comes back as given.
  EXPECT_EQ(identity_file_text("/y/m.py", "/x/app", buffer), "/y/m.py");
}

}  // namespace
}  // namespace ravlet
