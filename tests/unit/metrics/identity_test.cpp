/*
 * Tests how findings are identified in stored metrics: builders give each finding a label, a
 * detector key and a siphash13 fingerprint over its key texts, each text followed by a 0xFF byte.
 * finding_identities turns an AnalysisReport into identities grouped by pillar, and the expected
 * texts and hashes are fixed because stored files are keyed by them. Other tests cover the earlier
 * label and fingerprint kept beside qualified symbol names and clone copy digests. The last tests
 * cover the JSON codec for Detector and Label, read through read_json_in_order.
 */
#include "metrics/identity.h"

#include <nlohmann/json.hpp>

#include "metrics/record_json.h"
#include "reporter/report_walk.h"
#include "reporter/scan_report.h"
#include "util/json_read.h"
#include "util/siphash.h"

namespace ravlet::metrics {
namespace {


TEST(FindingIdentity, FingerprintFramesEachTextWithFF) {
  // An empty list hashes the empty string. Otherwise every text is followed by 0xFF, so {"a","bc"}
  // and {"ab","c"} hash different bytes.
  EXPECT_EQ(hash_key_strings({}), siphash13(""));
  EXPECT_EQ(hash_key_strings({"a", "bc"}), siphash13("a\xff" "bc\xff"));
  // A boundary is labelled "from -> to (rule)", and its three texts are hashed in that order.
  FindingIdentity boundary = boundary_identity("a", "b", "r");
  EXPECT_EQ(boundary.fingerprint, siphash13("a\xff" "b\xff" "r\xff"));
  EXPECT_EQ(boundary.label.fmt(), "a -> b (r)");
  EXPECT_EQ(boundary.detector.fmt(), "boundaries");
}

// These are the strings that gate_block events carry in their fingerprints list: lowercase hex
// with no padding, and zero as "0".
TEST(FindingIdentity, FingerprintTextIsLowercaseHexWithoutLeadingZeros) {
  EXPECT_EQ(fingerprint_text(255), "ff");
  EXPECT_EQ(fingerprint_text(4096), "1000");
  EXPECT_EQ(fingerprint_text(0), "0");
}

TEST(FindingIdentity, BuildersReadTheKeyTextsAsThePillarsDefine) {
  struct Case {
    const char* name;
    FindingIdentity identity;
    std::string label;
    std::string detector;
    std::uint64_t fingerprint;
  };
  // Cycle modules are sorted with repeats kept, so {"b","a","b"} is labelled and hashed as a, b,
  // b. A clone label counts every occurrence, repeats and empty file names included, but lists
  // each file once, sorted and joined by " + ". Its hash adds that count as decimal text after the
  // files. Dead code gives "module::symbol (kind)" and detector "dead_code/" plus the kind, even
  // when the kind is empty. A smell gives "name @ file::symbol" and detector "smells/" plus the
  // name.
  const Case cases[] = {
      {"cycle in any rotation, repeats kept", cycle_identity({"b", "a", "b"}), "a \xe2\x86\x94 b \xe2\x86\x94 b",
       "cycles", siphash13("a\xff" "b\xff" "b\xff")},
      {"cycle without modules", cycle_identity({}), "", "cycles", siphash13("")},
      {"clone with a repeated file", duplication_identity({"x.py", "y.py", "x.py"}), "clone x3: x.py + y.py",
       "duplication", siphash13("x.py\xff" "y.py\xff" "3\xff")},
      {"clone twice in one file", duplication_identity({"x.py", "x.py"}), "clone x2: x.py", "duplication",
       siphash13("x.py\xff" "2\xff")},
      {"single occurrence", duplication_identity({"x.py"}), "clone x1: x.py", "duplication",
       siphash13("x.py\xff" "1\xff")},
      {"clone without occurrences", duplication_identity({}), "clone x0: ", "duplication", siphash13("0\xff")},
      {"occurrence without a file", duplication_identity({"", "b.py"}), "clone x2:  + b.py", "duplication",
       siphash13("\xff" "b.py\xff" "2\xff")},
      {"smell", smell_identity(SmellKind::long_function, "long_function", "f.py", "g"), "long_function @ f.py::g",
       "smells/long_function", siphash13("long_function\xff" "f.py\xff" "g\xff")},
      {"dead code without names", dead_code_identity("", "", ""), ":: ()", "dead_code/", siphash13("\xff\xff\xff")},
      {"dead code", dead_code_identity("m", "s", "function"), "m::s (function)", "dead_code/function",
       siphash13("m\xff" "s\xff" "function\xff")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.identity.label.fmt(), c.label) << c.name;
    EXPECT_EQ(c.identity.detector.fmt(), c.detector) << c.name;
    EXPECT_EQ(c.identity.fingerprint, c.fingerprint) << c.name;
  }
}

TEST(FindingIdentity, CountsAreByDetectorKey) {
  IdentitiesByPillar identities;
  identities[Pillar::dead_code] = {dead_code_identity("m", "a", "function"), dead_code_identity("m", "b", "class"),
                                   dead_code_identity("m", "c", "function")};
  identities[Pillar::smells] = {};
  // Only identities add to the counts, so the empty smells list adds no key. The two function
  // findings add up to 2 under one key.
  auto counts = count_by_detector(identities);
  ASSERT_EQ(counts.size(), 2u);
  // The keys come out sorted, so "dead_code/class" is first.
  EXPECT_EQ(counts.begin()->first, "dead_code/class");
  EXPECT_EQ(counts["dead_code/function"], 2u);
}

// A report with every pillar and every kind of dead code, names in any order and not all ASCII.
AnalysisReport report_of_every_kind() {
  AnalysisReport report;
  CycleFinding cycle;
  // The modules are given out of order with a repeat, so the identity must sort them and keep both
  // "pkg.b" entries.
  cycle.modules = {"pkg.b", "pkg.a", "pkg.b"};
  cycle.edges = {{"pkg.b", "pkg.a", "pkg/b.py", 1}, {"pkg.a", "pkg.b", "pkg/a.py", 2}};
  report.cycles.push_back(cycle);
  // One dead-code finding is made per symbol kind, named after symbol_kind_name, so the expected
  // list below repeats the same six kinds in this order.
  for (SymbolKind kind : {SymbolKind::function, SymbolKind::class_, SymbolKind::variable, SymbolKind::method,
                          SymbolKind::import, SymbolKind::property}) {
    DeadCodeFinding finding;
    finding.module = "caf\xc3\xa9.menu";
    finding.symbol = std::string(symbol_kind_name(kind)) + "_name";
    finding.kind = kind;
    finding.file = "caf\xc3\xa9/menu.py";
    finding.line = 3;
    report.dead_code.push_back(finding);
  }
  report.boundaries.push_back({ActionLevel::must_fix, "app.web", "app.db", "app/web.py", 4, "app.web -x-> app.db"});
  CloneGroup clone;
  // Three occurrences over two files give arity 3 over "x.py + y.py". The group reuses clone, so
  // the second push has a single occurrence.
  clone.occurrences = {{"y.py", 1, 9}, {"x.py", 3, 11}, {"y.py", 20, 28}};
  report.duplication.push_back(clone);
  clone.occurrences = {{"x.py", 1, 9}};
  report.duplication.push_back(clone);
  report.smells.push_back(SmellFinding::make(SmellKind::god_module, "m", "app/registry.py", 0, "app.registry",
                                             ActionLevel::warning, 1, 1));
  report.smells.push_back(SmellFinding::make(SmellKind::n_plus_one_call, "m", "app/views.py", 7, "View.get",
                                             ActionLevel::advisory, 1, 1));
  return report;
}

// The stored metrics files key findings by these texts and fingerprints: they must not change.
TEST(FindingIdentity, TypedFindingsKeepTheirStoredIdentities) {
  struct Want {
    Pillar pillar;
    std::string label;
    std::string detector;
    std::uint64_t fingerprint;
  };
  // The expected order is cycles, dead code, boundaries, duplication, then smells. Within each
  // pillar it is the report's order.
  std::vector<Want> expected = {
      {Pillar::cycles, "pkg.a \xe2\x86\x94 pkg.b \xe2\x86\x94 pkg.b", "cycles",
       siphash13("pkg.a\xff" "pkg.b\xff" "pkg.b\xff")},
  };
  for (const char* kind : {"function", "class", "variable", "method", "import", "property"}) {
    const std::string symbol = std::string(kind) + "_name";
    expected.push_back({Pillar::dead_code, "caf\xc3\xa9.menu::" + symbol + " (" + kind + ")",
                        std::string("dead_code/") + kind,
                        siphash13("caf\xc3\xa9.menu\xff" + symbol + "\xff" + kind + "\xff")});
  }
  expected.push_back({Pillar::boundaries, "app.web -> app.db (app.web -x-> app.db)", "boundaries",
                      siphash13("app.web\xff" "app.db\xff" "app.web -x-> app.db\xff")});
  expected.push_back(
      {Pillar::duplication, "clone x3: x.py + y.py", "duplication", siphash13("x.py\xff" "y.py\xff" "3\xff")});
  expected.push_back({Pillar::duplication, "clone x1: x.py", "duplication", siphash13("x.py\xff" "1\xff")});
  expected.push_back({Pillar::smells, "god_module @ app/registry.py::app.registry", "smells/god_module",
                      siphash13("god_module\xff" "app/registry.py\xff" "app.registry\xff")});
  expected.push_back({Pillar::smells, "n_plus_one_call @ app/views.py::View.get", "smells/n_plus_one_call",
                      siphash13("n_plus_one_call\xff" "app/views.py\xff" "View.get\xff")});

  AnalysisReport report = report_of_every_kind();
  const IdentitiesByPillar& typed = finding_identities(report);

  // One index walks the flat expected list across all pillars. This checks the pillar order of
  // IdentitiesByPillar as well as the order within each list. The final check catches identities
  // that are missing.
  std::size_t index = 0;
  for (const auto& [pillar, list] : typed) {
    for (const FindingIdentity& identity : list) {
      ASSERT_LT(index, expected.size());
      const Want& want = expected[index++];
      EXPECT_EQ(identity.pillar, want.pillar) << want.label;
      EXPECT_EQ(identity.label.fmt(), want.label);
      EXPECT_EQ(identity.detector.fmt(), want.detector) << want.label;
      EXPECT_EQ(identity.fingerprint, want.fingerprint) << want.label;
    }
  }
  EXPECT_EQ(index, expected.size());
}

// What earlier versions called a finding, before functions were named by their qualified names and
// clone groups by what they copy, or a clone group by the copy it had then: the verdicts and
// baselines they stored are keyed by it.
TEST(FindingIdentity, EarlierNamesAreKeptBesideTheQualifiedOnes) {
  CloneGroup group;
  group.occurrences = {{"b.py", 3, 9}, {"a.py", 1, 7}};
  // Two groups over the same files differ only in content_digest. Their labels take "#" plus the
  // digest's first eight hex digits, so 0x0123abcd99999999 gives "#0123abcd", and their
  // fingerprints differ.
  group.content_digest = 0x0123abcd99999999;
  AnalysisReport report;
  report.duplication = {group};
  group.content_digest = 0x7777777799999999;
  report.duplication.push_back(group);
  // A group whose copy was once another (a pair of classes, named by its shared fields alone).
  group.content_digest = 0x5555555599999999;
  // earlier_content_digest gives a group a second, earlier copy name beside the one from its
  // current digest.
  group.earlier_content_digest = 0x0123abcd11111111;
  report.duplication.push_back(group);
  group.earlier_content_digest = 0x5555555511111111;
  report.duplication.push_back(group);
  const std::vector<FindingIdentity>& clones = finding_identities(report).at(Pillar::duplication);
  EXPECT_NE(clones[0].fingerprint, clones[1].fingerprint);
  struct Case {
    const char* name;
    FindingIdentity identity;
    std::string label;
    std::optional<std::string> earlier_label;
    FindingIdentity earlier;
  };
  // The earlier label drops the qualification. For a smell it keeps the last name, so
  // Order.__init__ becomes __init__ and outer.<locals>.inner becomes inner. A dead-code method
  // keeps only its own name, but a property keeps its immediate class (Cart.size). A dotted module
  // name or an unqualified function has no earlier label, and its earlier fingerprint equals the
  // one from the same builder call. A clone's earlier label is its label without the copy suffix.
  const Case cases[] = {
      {"a method", smell_identity(SmellKind::deep_nesting, "deep_nesting", "m.py", "Order.__init__"),
       "deep_nesting @ m.py::Order.__init__", "deep_nesting @ m.py::__init__",
       smell_identity(SmellKind::deep_nesting, "deep_nesting", "m.py", "__init__")},
      {"a nested function", smell_identity(SmellKind::long_function, "long_function", "m.py", "outer.<locals>.inner"),
       "long_function @ m.py::outer.<locals>.inner", "long_function @ m.py::inner",
       smell_identity(SmellKind::long_function, "long_function", "m.py", "inner")},
      {"a module's dotted name is no qualification",
       smell_identity(SmellKind::god_module, "god_module", "app/core.py", "app.core"),
       "god_module @ app/core.py::app.core", std::nullopt,
       smell_identity(SmellKind::god_module, "god_module", "app/core.py", "app.core")},
      {"a method of a nested class", dead_code_identity("shop", "Outer.Cart.same", "method"),
       "shop::Outer.Cart.same (method)", "shop::same (method)", dead_code_identity("shop", "same", "method")},
      {"an attribute keeps its own class", dead_code_identity("shop", "Outer.Cart.size", "property"),
       "shop::Outer.Cart.size (property)", "shop::Cart.size (property)",
       dead_code_identity("shop", "Cart.size", "property")},
      {"a module-level function", dead_code_identity("shop", "helper", "function"), "shop::helper (function)",
       std::nullopt, dead_code_identity("shop", "helper", "function")},
      {"a clone group", clones[0], "clone x2: a.py + b.py #0123abcd", "clone x2: a.py + b.py",
       duplication_identity({"a.py", "b.py"})},
      {"another over the same files", clones[1], "clone x2: a.py + b.py #77777777", "clone x2: a.py + b.py",
       duplication_identity({"a.py", "b.py"})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.identity.label.fmt(), c.label) << c.name;
    EXPECT_EQ(c.identity.label.earlier_fmt(), c.earlier_label) << c.name;
    EXPECT_EQ(c.identity.earlier_fingerprint, c.earlier.fingerprint) << c.name;
  }

  // Its copy then is the one a group with that copy has now; the name from before copies stays.
  const FindingIdentity& recopied = clones[2];
  EXPECT_EQ(recopied.label.fmt(), "clone x2: a.py + b.py #55555555");
  EXPECT_EQ(recopied.label.earlier_copy_fmt(), "clone x2: a.py + b.py #0123abcd");
  EXPECT_EQ(recopied.earlier_copy_fingerprint, clones[0].fingerprint);
  // The earlier fingerprint still names the group by its files alone, without any copy.
  EXPECT_EQ(recopied.earlier_fingerprint, duplication_identity({"a.py", "b.py"}).fingerprint);
  // Eight digits the same are the same copy: nothing earlier to keep.
  EXPECT_EQ(clones[3].fingerprint, recopied.fingerprint);
  EXPECT_FALSE(clones[3].earlier_copy_fingerprint);
  EXPECT_FALSE(clones[3].label.earlier_copy_fmt());
  // A group with no earlier_content_digest has no earlier copy fingerprint.
  EXPECT_FALSE(clones[0].earlier_copy_fingerprint);
}

template <typename Value>
std::optional<Value> read_from(const std::string& text) {
  Expected<json_record::Node> node = read_json_in_order(text);
  Value value;
  if (!node || !json_record::Codec<Value>::read(*node, value)) return std::nullopt;
  return value;
}
std::optional<Detector> detector_from(const std::string& text) { return read_from<Detector>(text); }
std::optional<Label> label_from(const std::string& text) { return read_from<Label>(text); }

template <typename Value>
std::string written(const Value& value) {
  std::string out;
  JsonWriter writer(out);
  json_record::Codec<Value>::write(writer, value);
  return out;
}

TEST(IdentityJson, WritesTaggedObjectsAndReadsThemInAnyMemberOrder) {
  // Writing puts the "kind" tag first. Reading accepts members in any order and ignores unknown
  // ones ("extra", "note"). A clone's "copy" member is written only when set, and it reads back to
  // an equal Label.
  EXPECT_EQ(written(Detector{Detector::DeadCode{"function"}}), R"({"kind":"dead_code","symbol_kind":"function"})");
  EXPECT_EQ(detector_from(R"({"symbol_kind":"function","kind":"dead_code"})"), Detector{Detector::DeadCode{"function"}});
  EXPECT_EQ(detector_from(R"({"kind":"boundaries","extra":[1]})"), Detector{Detector::Boundaries{}});
  EXPECT_EQ(written(Detector{Detector::Smell{SmellKind::nested_loop}}), R"({"kind":"smell","smell":"nested_loop"})");
  EXPECT_EQ(label_from(R"({"kind":"clone","arity":3,"files":"a + b","note":1})"), (Label{Label::Clone{3, "a + b"}}));
  const Label copied{Label::Clone{2, "a + b", "0123abcd"}};
  EXPECT_EQ(written(copied), R"({"kind":"clone","arity":2,"files":"a + b","copy":"0123abcd"})");
  EXPECT_EQ(label_from(written(copied)), copied);
  const std::string smell = written(Label{Label::Smell{SmellKind::god_module, "f.py", "m"}});
  EXPECT_EQ(smell, R"({"kind":"smell","smell":"god_module","file":"f.py","symbol":"m"})");
  EXPECT_EQ(label_from(smell), (Label{Label::Smell{SmellKind::god_module, "f.py", "m"}}));
}

TEST(IdentityJson, RejectsWhatTheFormsDoNotAllow) {
  // Refused are: the pillar-style kind "smells" instead of "smell", a smell missing its name, an
  // unknown smell name, a clone arity that is fractional or negative, any duplicated member, and a
  // bare string where an object is required.
  EXPECT_FALSE(label_from(R"({"kind":"smells","smell":"god_module","file":"f","symbol":"s"})"));
  EXPECT_FALSE(detector_from(R"({"kind":"smell"})"));
  EXPECT_FALSE(label_from(R"({"kind":"smell","smell":"godmodule","file":"f","symbol":"s"})"));
  EXPECT_FALSE(label_from(R"({"kind":"clone","arity":2.5,"files":"a"})"));
  EXPECT_FALSE(label_from(R"({"kind":"clone","arity":-1,"files":"a"})"));
  EXPECT_FALSE(label_from(R"({"kind":"clone","arity":1,"arity":1,"files":"a"})"));
  EXPECT_FALSE(detector_from(R"({"kind":"cycles","kind":"cycles"})"));
  EXPECT_FALSE(detector_from(R"("cycles")"));
}

}  // namespace
}  // namespace ravlet::metrics
