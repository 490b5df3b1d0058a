#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "smells/run_detector.h"

namespace ravlet {
namespace {

using Counts = std::vector<std::pair<std::string, std::uint64_t>>;
using Bindings = std::vector<std::pair<std::string, std::string>>;  // name, class
using Messages = std::vector<std::string>;

// Facts are taken by value, so each call attaches its own function list without changing the
// caller's facts.
std::vector<SmellFinding> run_feature_envy(SourceFacts facts, std::vector<FunctionFacts> functions,
                                           const ClassNames& class_names) {
  facts.functions = std::move(functions);
  return testing::run_file_detector(detect_feature_envy, facts, class_names);
}

TEST(FeatureEnvyTest, EnviedReceiverNeedsMoreThanTwiceTheOwnAccessesAndAKnownClass) {
  struct Case {
    const char* what;
    bool is_method;
    Counts counts;
    Bindings local;  // bindings of the method "price"
    Bindings file;
    Messages messages;
    std::uint32_t metric = 0;
    std::uint32_t threshold = 0;
  };
  // On equal counts the receiver whose name sorts first is chosen. If that receiver has no
  // binding, nothing is reported rather than falling back to the next receiver.
  const Case cases[] = {
      {"five against two", true, {{"self", 2}, {"order", 5}}, {{"order", "Order"}}, {},
       {"accesses `order` (Order) 5× vs. own data 2× — behavior may belong on Order"}, 5, 2},
      {"three is not above twice two", true, {{"self", 2}, {"order", 3}}, {{"order", "Order"}}, {}, {}},
      {"two accesses are never enough", true, {{"self", 1}, {"order", 2}}, {{"order", "Order"}}, {}, {}},
      {"self never used", true, {{"order", 9}}, {{"order", "Order"}}, {}, {}},
      {"self counted zero times", true, {{"self", 0}, {"order", 9}}, {{"order", "Order"}}, {}, {}},
      {"plain function", false, {{"self", 1}, {"order", 9}}, {{"order", "Order"}}, {}, {}},
      {"tie goes to the name that sorts first", true, {{"self", 1}, {"zeta", 6}, {"alpha", 6}},
       {}, {{"alpha", "A"}, {"zeta", "Z"}},
       {"accesses `alpha` (A) 6× vs. own data 1× — behavior may belong on A"}, 6, 1},
      {"an unbound winner is not replaced by the runner-up", true, {{"self", 1}, {"alpha", 6}, {"zeta", 6}},
       {}, {{"zeta", "Z"}}, {}},
      {"the method's own binding beats the module's", true, {{"self", 1}, {"order", 4}}, {{"order", "Local"}},
       {{"order", "Global"}}, {"accesses `order` (Local) 4× vs. own data 1× — behavior may belong on Local"}, 4, 1},
      {"unknown class", true, {{"self", 1}, {"other", 40}}, {}, {}, {}},
      {"another instance of the method's own class", true, {{"self", 1}, {"peer", 4}}, {{"peer", "Invoice"}}, {}, {}},
      {"an instance of an enclosing outer class", true, {{"self", 1}, {"peer", 4}}, {{"peer", "Outer"}}, {},
       {"accesses `peer` (Outer) 4× vs. own data 1× — behavior may belong on Outer"}, 4, 1},
  };
  for (const Case& c : cases) {
    SourceFacts facts;
    // Bindings are keyed by function name and receiver. The "elsewhere" entry is added in every
    // case, and the unknown-class case shows that its binding of "other" is not used for price.
    for (const auto& [name, class_name] : c.local) facts.function_instance_bindings[NamePair{"price", name}] = class_name;
    facts.function_instance_bindings[NamePair{"elsewhere", "other"}] = "Other";
    // File-level bindings apply only when the method has no binding of its own for that receiver,
    // as the Local against Global case shows.
    for (const auto& [name, class_name] : c.file) facts.file_instance_bindings[name] = class_name;
    for (auto [name, start, end] : {std::tuple{"Outer", 1, 30}, std::tuple{"Invoice", 5, 20}}) {
      ClassFacts& class_facts = facts.classes.emplace_back();
      class_facts.name = name;
      class_facts.start_line = start;
      class_facts.end_line = end;
    }
    FunctionFacts method;
    method.name = "price";
    method.start_line = 7;
    method.end_line = 9;
    method.is_method = c.is_method;
    for (const auto& [name, count] : c.counts) method.receiver_attribute_counts[name] = count;
    std::vector<SmellFinding> findings = run_feature_envy(facts, {method}, {});
    Messages messages;
    for (const SmellFinding& finding : findings) messages.push_back(finding.message);
    EXPECT_EQ(messages, c.messages) << c.what;
    // The field checks need exactly one finding; cases that expect none skip them.
    if (findings.size() != 1) continue;
    const SmellFinding& finding = findings.front();
    EXPECT_EQ(finding.kind, SmellKind::feature_envy) << c.what;
    EXPECT_EQ(finding.line, 7u) << c.what;
    EXPECT_EQ(finding.symbol, "price") << c.what;
    EXPECT_EQ(finding.metric, c.metric) << c.what;
    EXPECT_EQ(finding.threshold, c.threshold) << c.what;
    EXPECT_EQ(finding.action, ActionLevel::warning) << c.what;
  }
}

// Each receiver bound at file level to a class in class_names gives one advisory finding with line
// and threshold 0. The finding lists members with exactly one leading underscore, "_" included, in
// sorted order. Names with two leading underscores, public names, self, unbound receivers and
// classes outside class_names are left out.
TEST(FeatureEnvyTest, IntimacyNamesPrivateMembersReachedThroughInstancesOfTheFilesClasses) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::vector<std::string>>> accesses;
    Bindings file;
    Messages messages;
  };
  const Case cases[] = {
      {"one underscore only, sorted", {{"shared", {"_cache", "__secret", "total", "_"}}}, {{"shared", "Order"}},
       {"`shared` (Order) reaches into private member(s): _, _cache"}},
      {"only name-mangled members", {{"shared", {"__secret"}}}, {{"shared", "Order"}}, {}},
      {"class from elsewhere", {{"path", {"_parts"}}}, {{"path", "Path"}}, {}},
      {"unbound receiver", {{"loose", {"_cache"}}}, {{"shared", "Order"}}, {}},
      {"self is never reported", {{"self", {"_cache"}}}, {{"self", "Order"}}, {}},
      {"receivers in name order", {{"zed", {"_b"}}, {"abe", {"_a"}}}, {{"zed", "Order"}, {"abe", "Order"}},
       {"`abe` (Order) reaches into private member(s): _a", "`zed` (Order) reaches into private member(s): _b"}},
  };
  for (const Case& c : cases) {
    SourceFacts facts;
    for (const auto& [receiver, names] : c.accesses) {
      for (const std::string& name : names) facts.attributes_by_name[receiver].insert(name);
    }
    for (const auto& [name, class_name] : c.file) facts.file_instance_bindings[name] = class_name;
    std::vector<SmellFinding> findings = run_feature_envy(facts, {}, ClassNames{"Order"});
    Messages messages;
    for (const SmellFinding& finding : findings) {
      messages.push_back(finding.message);
      EXPECT_EQ(finding.kind, SmellKind::inappropriate_intimacy) << c.what;
      EXPECT_EQ(finding.line, 0u) << c.what;
      EXPECT_EQ(finding.threshold, 0u) << c.what;
      EXPECT_EQ(finding.action, ActionLevel::advisory) << c.what;
    }
    EXPECT_EQ(messages, c.messages) << c.what;
  }
  // The metric counts the private members listed: _a and _b give 2, and c is public.
  SourceFacts facts;
  facts.attributes_by_name["shared"] = {"_a", "_b", "c"};
  facts.file_instance_bindings["shared"] = "Order";
  std::vector<SmellFinding> findings = run_feature_envy(facts, {}, ClassNames{"Order"});
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].symbol, "shared");
  EXPECT_EQ(findings[0].metric, 2u);
}

}  // namespace
}  // namespace ravlet
