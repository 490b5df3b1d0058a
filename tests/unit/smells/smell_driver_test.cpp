/*
 * Runs the smell driver end to end: detect_file_smells on one SourceFile, and detect_smells over
 * several files with a module graph and exclude globs. nesting_facts() supplies two deeply nested
 * functions and two three-method classes, one of which starts on the same line as a function. The
 * tests use this to check which construct gives a finding its end line, how rule overrides and
 * disabled kinds change the results, and how file order and excludes shape the output.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pilk/smells/smells.h"
#include "spine/graph/module_graph.h"
#include "support/globs.h"

namespace ravlet {
namespace {

FunctionFacts function(std::string name, std::uint64_t start, std::uint64_t end, std::uint64_t depth) {
  FunctionFacts facts;
  facts.name = std::move(name);
  facts.start_line = start;
  facts.end_line = end;
  facts.max_nesting = depth;
  return facts;
}

SourceFile file_with(std::string path, SourceFacts facts) {
  SourceFile file;
  file.path = std::move(path);
  file.facts = std::make_shared<const SourceFacts>(std::move(facts));
  return file;
}

// deep_nesting findings point at function starts, large_class at the class start.
SourceFacts nesting_facts() {
  SourceFacts facts;
  facts.functions.push_back(function("deep", 10, 24, 6));
  facts.functions.push_back(function("flipped", 30, 28, 6));  // ends before it starts
  ClassFacts big;
  big.name = "Big";
  big.start_line = 40;
  big.end_line = 60;
  big.methods = {"a", "b", "c"};
  facts.classes.push_back(big);
  ClassFacts shared;  // starts where a function starts: the function's end wins
  shared.name = "Shared";
  shared.start_line = 10;
  shared.end_line = 99;
  shared.methods = {"a", "b", "c"};
  facts.classes.push_back(shared);
  return facts;
}

// Turns large_class on with a limit of two methods, so both three-method classes are reported.
Smells strict_settings() {
  Smells smells;
  smells.large_class = true;
  smells.max_class_methods = 2;
  return smells;
}

TEST(SmellDriverTest, EndLinesComeFromTheConstructStartingOnTheLine) {
  SourceFile file = file_with("a.py", nesting_facts());
  std::vector<SmellFinding> findings = detect_file_smells(file, strict_settings());
  ASSERT_EQ(findings.size(), 4u);
  struct Expected {
    SmellKind kind;
    std::uint64_t line;
    std::uint64_t end_line;
  };
  const Expected expected[] = {
      {SmellKind::large_class, 40, 60},
      {SmellKind::large_class, 10, 24},
      {SmellKind::deep_nesting, 10, 24},
      {SmellKind::deep_nesting, 30, 28},
  };
  // Size findings come before the function-rule findings.
  for (std::size_t i = 0; i < 4; ++i) {
    // Class findings follow the classes' order in the facts (Big, then Shared), and nesting
    // findings follow the functions' order.
    EXPECT_EQ(findings[i].kind, expected[i].kind) << i;
    EXPECT_EQ(findings[i].line, expected[i].line) << i;
    EXPECT_EQ(findings[i].end_line, expected[i].end_line) << i;
  }
}

// The must_fix override changes action only, and base_level stays warning. Disabling large_class
// drops both class findings, leaving the two nesting findings.
TEST(SmellDriverTest, RuleActionsReplaceTheActionButKeepTheBaseLevel) {
  SourceFile file = file_with("a.py", nesting_facts());
  Smells smells = strict_settings();
  smells.rules.set(SmellKind::deep_nesting, ActionLevel::must_fix);
  smells.disabled = {SmellKind::large_class};
  std::vector<SmellFinding> findings = detect_file_smells(file, smells);
  ASSERT_EQ(findings.size(), 2u);
  for (const SmellFinding& finding : findings) {
    EXPECT_EQ(finding.kind, SmellKind::deep_nesting);
    EXPECT_EQ(finding.action, ActionLevel::must_fix);
    EXPECT_EQ(finding.base_level, ActionLevel::warning);
  }
}

// Default ResolvedSmells yield two findings per file here. Excluding pkg/skip.py leaves four, and
// the findings follow input order rather than path order, so b.py comes before a.py.
TEST(SmellDriverTest, FilesKeepTheirOrderAndExcludesApply) {
  std::vector<SourceFile> files;
  files.push_back(file_with("pkg/b.py", nesting_facts()));
  files.push_back(file_with("pkg/skip.py", nesting_facts()));
  files.push_back(file_with("pkg/a.py", nesting_facts()));
  ResolvedSmells settings;
  ModuleGraph graph;
  std::vector<SmellFinding> findings = detect_smells(files, graph, settings, testing::configured_globs({"**/skip.py"}));
  ASSERT_EQ(findings.size(), 4u);
  EXPECT_EQ(findings[0].file, "pkg/b.py");
  EXPECT_EQ(findings[3].file, "pkg/a.py");

  // With no excludes all three files count: 3 × 2 = 6.
  EXPECT_EQ(detect_smells(files, graph, settings, RootedGlobs()).size(), 6u);

  // enabled false yields nothing even though the files would give findings.
  settings.enabled = false;
  EXPECT_TRUE(detect_smells(files, graph, settings, RootedGlobs()).empty());
}

}  // namespace
}  // namespace ravlet
