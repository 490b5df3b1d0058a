/*
 * Tests the configuration summary, which groups the findings of every pillar by rule id. For each
 * rule it counts findings, keeps a few sample paths made relative to the scan root, and records
 * the configured threshold as JSON text with its config key path. Small helpers build findings
 * carrying only the fields the summary reads. The tests cover sample keeping, root stripping,
 * aggregation, pretty JSON output, and the error returned when loading the configuration fails.
 */
#include "config_summary/config_summary.h"
#include "config_summary/rule_summary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config.h"
#include "pipeline/pipeline.h"
#include "reporter/scan_report.h"
#include "scan_context/scan_context.h"
#include "support/temp_dir.h"

namespace ravlet {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each smell's measured value is one over its threshold. Findings of one kind with different
// thresholds show as a list, such as [50,80] in the aggregation test.
SmellFinding smell(SmellKind kind, std::string file, std::uint32_t threshold) {
  return SmellFinding::make(kind, "too long", file, 1, "f", ActionLevel::warning, threshold + 1, threshold);
}

DeadCodeFinding dead_code(std::string file) {
  DeadCodeFinding finding;
  finding.file = std::move(file);
  return finding;
}

BoundaryViolation violation(std::string rule, std::string file) {
  BoundaryViolation found;
  found.rule = std::move(rule);
  found.file = std::move(file);
  return found;
}

std::vector<std::string> rule_ids(const ConfigSummary& summary) {
  std::vector<std::string> ids;
  for (const RuleSummary& rule : summary.by_rule) ids.push_back(rule.rule_id);
  return ids;
}

// record counts every sample, null ones included, but keeps at most two non-null paths and drops a
// repeat of the first kept path.
TEST(RuleSummaryTest, KeepsTheFirstTwoDifferentFiles) {
  struct Case {
    std::vector<std::optional<std::string>> samples;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {{"a", "a", "b"}, {"a", "b"}},
      {{"a", "b", "c"}, {"a", "b"}},
      {{std::nullopt, "a", std::nullopt}, {"a"}},
      // Only the first sample held is compared against.
      {{"a", "b", "a"}, {"a", "b"}},
  };
  for (const Case& c : cases) {
    RuleSummary rule("r", "null", "p");
    for (const auto& sample : c.samples) rule.record(sample);
    EXPECT_EQ(rule.count, c.samples.size());
    EXPECT_EQ(rule.sample_file_paths, c.kept);
  }
}

// The root is removed by whole path components. Leading ./, a trailing slash and doubled
// separators do not stop a match.
TEST(RelativeSamplePathTest, StripsTheRootByComponents) {
  struct Case {
    std::string_view root;
    std::string_view file;
    std::string_view expected;
  };
  const Case cases[] = {
      {".", "./pkg/a.py", "pkg/a.py"},
      {"proj/", "proj/pkg/a.py", "pkg/a.py"},
      {"./proj", "./proj//pkg/a.py", "pkg/a.py"},
      {"/abs/proj", "/abs/proj/a.py", "a.py"},
      // A file outside the root keeps its whole path; a name prefix is no component prefix.
      {"/abs/proj", "/abs/project/a.py", "/abs/project/a.py"},
      {"proj", "other/a.py", "other/a.py"},
      {"proj", "proj/bad\xff.py", "bad\xef\xbf\xbd.py"},
  };
  for (const Case& c : cases) EXPECT_EQ(relative_sample_path(c.root, c.file), c.expected) << c.file;
}

// Every finding adds one to total_count: 2 cycles, 1 dead code, 3 boundary violations, 1 clone
// group and 3 smells make 10. Rule ids come out sorted. A boundary violation uses its own rule
// text as the id, and gets the matching forbidden pair as its threshold, or null when no
// configured pair matches.
TEST(ConfigSummaryTest, AggregatesEveryPillarByRule) {
  Config config;
  config.duplication.threshold = 30;
  config.dead_code.unused_methods = true;
  config.boundaries.forbidden = {{"core", "api"}};

  AnalysisReport report;
  CycleFinding without_edges;
  CycleFinding with_edges;
  // Only the cycle with edges yields a sample, and just one (a.py); the edgeless cycle still
  // counts.
  with_edges.edges = {{"a", "b", "./a.py", 1}, {"b", "a", "./b.py", 1}};
  report.cycles = {without_edges, with_edges};
  report.dead_code = {dead_code("./d.py")};
  report.boundaries = {violation("core -x-> api", "./core/x.py"), violation("core -x-> api", "./core/y.py"),
                       violation("old -x-> gone", "./old.py")};
  report.duplication = {CloneGroup{}};
  report.smells = {smell(SmellKind::long_function, "./f.py", 80), smell(SmellKind::long_function, "./g.py", 50),
                   smell(SmellKind::boolean_blindness, "./h.py", 3)};

  const ConfigSummary summary = summarize_findings(report, config, ".");

  EXPECT_EQ(summary.total_count, 10u);
  EXPECT_THAT(rule_ids(summary), ElementsAre("boolean_blindness", "core -x-> api", "cycles", "dead_code",
                                             "duplication", "long_function", "old -x-> gone"));
  const auto rule = [&](std::string_view id) -> const RuleSummary& {
    for (const RuleSummary& r : summary.by_rule) {
      if (r.rule_id == id) return r;
    }
    throw std::out_of_range(std::string(id));
  };
  EXPECT_EQ(rule("boolean_blindness").current_threshold, "3");
  EXPECT_EQ(rule("boolean_blindness").config_path, "smells.rules.boolean_blindness");
  EXPECT_EQ(rule("long_function").current_threshold, "[50,80]");
  EXPECT_THAT(rule("long_function").sample_file_paths, ElementsAre("f.py", "g.py"));
  EXPECT_EQ(rule("core -x-> api").count, 2u);
  EXPECT_EQ(rule("core -x-> api").current_threshold, R"({"from":"core","to":"api"})");
  EXPECT_EQ(rule("core -x-> api").config_path, "boundaries.forbidden");
  EXPECT_EQ(rule("old -x-> gone").current_threshold, "null");
  EXPECT_EQ(rule("cycles").count, 2u);
  EXPECT_THAT(rule("cycles").sample_file_paths, ElementsAre("a.py"));
  EXPECT_EQ(rule("cycles").current_threshold, "null");
  EXPECT_EQ(rule("cycles").config_path, "action.cycles");
  // The dead-code threshold lists the four unused_* flags, showing the unused_methods value set
  // above.
  EXPECT_EQ(rule("dead_code").current_threshold,
            R"({"unused_imports":false,"unused_methods":true,"unused_properties":false,"unused_variables":false})");
  EXPECT_EQ(rule("duplication").current_threshold, "30");
  EXPECT_EQ(rule("duplication").config_path, "duplication.threshold");
  // An empty clone group adds to the count but gives no sample path.
  EXPECT_THAT(rule("duplication").sample_file_paths, IsEmpty());
}

// Output uses two-space indentation and no trailing newline. current_threshold text is parsed and
// embedded as a JSON value, not a string.
TEST(ConfigSummaryTest, WritesPrettyJsonInFieldOrder) {
  EXPECT_EQ(*write_configuration_summary(ConfigSummary{}), "{\n  \"total_count\": 0,\n  \"by_rule\": []\n}");

  ConfigSummary summary;
  summary.total_count = 1;
  summary.by_rule.emplace_back("dead_code", R"({"unused_imports":false})", "dead_code");
  summary.by_rule.back().record(std::nullopt);
  EXPECT_EQ(*write_configuration_summary(summary), R"({
  "total_count": 1,
  "by_rule": [
    {
      "rule_id": "dead_code",
      "count": 1,
      "current_threshold": {
        "unused_imports": false
      },
      "config_path": "dead_code",
      "sample_file_paths": []
    }
  ]
})");
}

// An invalid exclude glob makes configuration loading fail. The summary error carries its own
// message, with the loader's text as the first cause.
TEST(ConfigSummaryTest, StrictLoadingFailureStopsTheSummary) {
  testing::TempDir root;
  root.write("ravlet.toml", "exclude = [\"[unclosed\"]\n");
  const ScanContext context(root.path(), ScanEnvironment{}, nullptr);
  Expected<std::string> summary = build_configuration_summary(context, std::nullopt, ScanObserver{});
  ASSERT_FALSE(summary.has_value());
  EXPECT_EQ(summary.error().message(), "loading configuration for summary");
  EXPECT_THAT(summary.error().causes().front(), ::testing::StartsWith("invalid glob in exclude ([unclosed): "));
}

}  // namespace
}  // namespace ravlet
