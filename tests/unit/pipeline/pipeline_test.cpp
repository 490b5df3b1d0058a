/*
 * Runs the whole scan pipeline over temporary project trees and checks the report it returns. The
 * checks cover failure on a missing root, configured action levels for cycles, boundaries and dead
 * code, the meta counts, the order of issues, and the fallback when a glob fails to compile. They
 * also check that scans through a shared cache report what cold scans report, and leave metrics
 * snapshots only with their own observer. plain_config and scan are the common path: a default
 * load with its cycle excludes cleared, wrapped in a ScanContext and run with no cache and an
 * empty observer. write_cyclic_project lays out the five-module package most tests share.
 */
#include "pipeline/pipeline.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "analysis_cache/analysis_cache.h"
#include "config/load.h"
#include "metrics/state.h"
#include "scan_context/scan_context.h"
#include "support/temp_dir.h"
#include "support/system.h"

namespace ravlet {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

ConfigLoad plain_config() {
  ConfigLoad loaded;
  // With the excludes cleared, every cycle in the test trees is reported.
  loaded.config.cycles.exclude.clear();
  return loaded;
}

AnalysisReport scan(const testing::TempDir& root, ConfigLoad loaded) {
  const ScanContext context(root.path(), std::move(loaded), ScanEnvironment{});
  // nullptr runs without a cache; the cache comparison below passes 12 as the second argument to
  // both of its scans instead of leaving it empty.
  Expected<AnalysisReport> report = run_pipeline(context, std::nullopt, nullptr, ScanObserver{});
  EXPECT_TRUE(report.has_value()) << report.error().chain();
  return std::move(*report);
}

TEST(PipelineTest, MissingRootFailsWithTheCrawlContext) {
  testing::TempDir dir;
  const std::string root = dir / "absent";
  Expected<AnalysisReport> report =
      run_pipeline(ScanContext(root, plain_config(), ScanEnvironment{}), std::nullopt, nullptr, ScanObserver{});
  ASSERT_FALSE(report.has_value());
  // The crawl stage is the error's message and the failed path check its one cause.
  EXPECT_EQ(report.error().message(), "crawling " + root);
  EXPECT_THAT(report.error().causes(), ElementsAre("path does not exist: " + root));
}

// a and b import each other at run time; c and d only through a type-checking import.
void write_cyclic_project(const testing::TempDir& root) {
  // The empty __init__ makes pkg a module of its own, giving five modules in all.
  root.write("pkg/__init__.py", "");
  root.write("pkg/a.py", "import os\nfrom pkg import b\n");
  root.write("pkg/b.py", "from pkg import a\n");
  root.write("pkg/c.py", "from typing import TYPE_CHECKING\nif TYPE_CHECKING:\n    from pkg import d\n");
  // The two trailing blank lines give d four counted lines, as "x\n" counts two.
  root.write("pkg/d.py", "from pkg import c\n\n\n");
}

TEST(PipelineTest, ConfiguredLevelsApplyAndRuntimeCyclesRankFirst) {
  testing::TempDir root;
  write_cyclic_project(root);
  ConfigLoad loaded = plain_config();
  loaded.config.action.cycles = ActionLevel::must_fix;
  loaded.config.action.boundaries = ActionLevel::advisory;
  // The first rule matches the import from a to b; the second names a module the project lacks, so
  // it produces no finding and is listed as unmatched instead.
  loaded.config.boundaries.forbidden = {{"pkg.a", "pkg.b"}, {"nothing.here", "pkg"}};

  const AnalysisReport report = scan(root, std::move(loaded));

  ASSERT_EQ(report.cycles.size(), 2u);
  // The runtime cycle of a and b sorts first and takes the configured level, with no hint.
  EXPECT_EQ(report.cycles[0].action, ActionLevel::must_fix);
  EXPECT_FALSE(report.cycles[0].hint.has_value());
  // The type-only cycle keeps its informational level whatever the policy says.
  EXPECT_EQ(report.cycles[1].action, ActionLevel::info);
  EXPECT_TRUE(report.cycles[1].hint.has_value());

  ASSERT_EQ(report.boundaries.size(), 1u);
  EXPECT_EQ(report.boundaries[0].action, ActionLevel::advisory);
  // A rule is shown as source, then "-x->", then target.
  EXPECT_EQ(report.boundaries[0].rule, "pkg.a -x-> pkg.b");
  EXPECT_TRUE(report.meta.boundaries_configured);
  EXPECT_THAT(report.meta.unmatched_boundary_rules, ElementsAre("nothing.here -x-> pkg"));
  // boundaries_total counts findings, here 1, not the two configured rules.
  EXPECT_EQ(report.meta.boundaries_total, 1u);
  EXPECT_EQ(report.meta.cycles_total, 2u);
}

TEST(PipelineTest, HandBuiltGlobsAreCompiledOnceAndABadOneFallsBackWithADiagnostic) {
  testing::TempDir root;
  write_cyclic_project(root);
  ConfigLoad excluding = plain_config();
  // The glob covers every file of the project, so no cycle is left and no issue is raised.
  excluding.config.cycles.exclude = {"**/pkg/**"};
  const AnalysisReport excluded = scan(root, std::move(excluding));
  EXPECT_TRUE(excluded.cycles.empty());
  EXPECT_TRUE(excluded.meta.issues.empty());

  ConfigLoad broken = plain_config();
  broken.config.cycles.exclude = {"**/pkg/**"};
  // The unclosed bracket makes this pattern fail to compile.
  broken.config.dead_code.entry_points = {"pkg/[ab"};
  const AnalysisReport report = scan(root, std::move(broken));
  // The whole configuration gives way to the built-in one, whose cycle excludes spare pkg.
  EXPECT_EQ(report.cycles.size(), 2u);
  ASSERT_EQ(report.meta.issues.size(), 1u);
  EXPECT_EQ(report.meta.issues[0].stage, Stage::config);
  // A configuration issue names no file.
  EXPECT_FALSE(report.meta.issues[0].file.has_value());
  EXPECT_THAT(report.meta.issues[0].message, ::testing::StartsWith("invalid glob in dead_code.entry_points (pkg/[ab): "));
}

TEST(PipelineTest, DeadCodeTakesTheConfiguredLevelAndLosesLowConfidence) {
  testing::TempDir root;
  root.write("pkg/__init__.py", "");
  // Nothing imports main, so its leftover is only a low-confidence candidate.
  root.write("pkg/main.py", "from pkg.lib import used\n\nused()\n\n\ndef leftover():\n    return 0\n");
  root.write("pkg/lib.py", "def used():\n    return 1\n\n\ndef forgotten():\n    return 2\n");
  ConfigLoad loaded = plain_config();
  loaded.config.action.dead_code = ActionLevel::warning;

  const AnalysisReport report = scan(root, std::move(loaded));

  ASSERT_EQ(report.dead_code.size(), 1u);
  // used is called in main, so forgotten in lib is the one candidate kept.
  EXPECT_EQ(report.dead_code[0].symbol, "forgotten");
  EXPECT_EQ(report.dead_code[0].action, ActionLevel::warning);
  EXPECT_EQ(report.meta.dead_code_total, 1u);
}

TEST(PipelineTest, MetaCountsEdgesFilesLinesAndModules) {
  testing::TempDir root;
  write_cyclic_project(root);
  const AnalysisReport report = scan(root, plain_config());

  EXPECT_EQ(report.meta.mode, ScanMode::full);
  EXPECT_FALSE(report.meta.boundaries_configured);
  // os and typing are external; a->b, b->a, c->d (type-only) and d->c are internal.
  EXPECT_EQ(report.meta.external_edges, 2u);
  EXPECT_EQ(report.meta.internal_edges, 4u);
  // The empty __init__ counts as an analysed file.
  EXPECT_EQ(report.meta.analyzed_files, 5u);
  // __init__ 0, a 3 (two lines plus the empty last), b 2, c 4 and d 4, making 13.
  EXPECT_EQ(report.meta.source_lines, 0u + 3u + 2u + 4u + 4u);
  // The package's __init__ maps to the module name pkg itself.
  EXPECT_THAT(report.module_files,
              UnorderedElementsAre(Pair("pkg", root / "pkg/__init__.py"), Pair("pkg.a", root / "pkg/a.py"),
                                   Pair("pkg.b", root / "pkg/b.py"), Pair("pkg.c", root / "pkg/c.py"),
                                   Pair("pkg.d", root / "pkg/d.py")));
  EXPECT_TRUE(report.meta.issues.empty());
  EXPECT_EQ(report.meta.files_skipped, 0u);
  EXPECT_FALSE(report.meta.legend.empty());
}

TEST(PipelineTest, IssuesComeInConfigDiscoverParseOrder) {
  RAVLET_POSIX_ONLY("a dangling symbolic link: wine shows a link as its target");
  testing::TempDir root;
  root.write("good.py", "x = 1\n");
  // The invalid UTF-8 byte makes reading fail, so this file's issue comes from the parse stage.
  root.write("broken.py", std::string("s = '\xff'\n"));
  // A link to a file that does not exist, reported during discovery.
  std::filesystem::create_symlink(root / "gone.py", root / "dangling.py");
  ConfigLoad loaded = plain_config();
  // A diagnostic already in the load is carried into the report ahead of those the scan finds.
  loaded.diagnostics.push_back(Diagnostic{Stage::config, std::nullopt, "unknown config key(s): extra (ignored)"});

  const AnalysisReport report = scan(root, std::move(loaded));

  ASSERT_EQ(report.meta.issues.size(), 3u);
  EXPECT_EQ(report.meta.issues[0].stage, Stage::config);
  EXPECT_EQ(report.meta.issues[1].stage, Stage::discover);
  EXPECT_EQ(report.meta.issues[1].file, root / "dangling.py");
  EXPECT_EQ(report.meta.issues[2].stage, Stage::parse);
  EXPECT_EQ(report.meta.issues[2].file, root / "broken.py");
  EXPECT_EQ(report.meta.files_skipped, 3u);
  // The file that failed counts neither as analysed nor in the lines.
  EXPECT_EQ(report.meta.analyzed_files, 1u);
  // good.py's single line plus its empty last line counts 2.
  EXPECT_EQ(report.meta.source_lines, 2u);
}

// The same body twice in one file and once in another, so the token search has groups to find.
constexpr std::string_view kCopiedFunction =
    "def total(items):\n"
    "    result = 0\n"
    "    for item in items:\n"
    "        if item.price > 10:\n"
    "            result += item.price * item.count\n"
    "    return result\n\n\n";

// Two-space indented JSON text of the report; a failed conversion is recorded and yields an empty
// string, so the comparison still runs.
std::string report_text(const AnalysisReport& report) {
  Expected<nlohmann::json> json = report.to_json_value();
  EXPECT_TRUE(json.has_value());
  return json ? json->dump(2) : std::string();
}

// Whatever the cache kept from earlier scans, a scan through it must report what a scan of the
// same tree without it reports: files that moved in the list, changed, appeared or went away.
TEST(PipelineTest, ScansThroughTheCacheReportWhatAColdScanReports) {
  testing::TempDir root;
  write_cyclic_project(root);
  // prices imports a and holds one copy of the function plus a function that nothing calls.
  root.write("pkg/prices.py", "from pkg import a\n\n\n" + std::string(kCopiedFunction) + "def unused():\n    return a\n");
  root.write("pkg/orders.py", std::string(kCopiedFunction));
  AnalysisCache cache;
  // Each step scans the same context twice, first through the shared cache and then cold, and
  // compares their JSON text.
  auto compare = [&](std::string_view step) {
    SCOPED_TRACE(step);
    const ScanContext context(root.path(), plain_config(), ScanEnvironment{});
    Expected<AnalysisReport> warm = run_pipeline(context, 12, &cache, ScanObserver{});
    Expected<AnalysisReport> cold = run_pipeline(context, 12, nullptr, ScanObserver{});
    ASSERT_TRUE(warm.has_value() && cold.has_value());
    // A non-empty duplication list makes sure duplicate groups are part of what is compared.
    EXPECT_FALSE(cold->duplication.empty());
    EXPECT_EQ(report_text(*warm), report_text(*cold));
  };
  // The first scan fills the cache; the second finds every file unchanged in it.
  compare("first scan");
  compare("nothing changed");

  // orders now imports prices and holds the copied function twice.
  root.write("pkg/orders.py", "import pkg.prices\n\n\n" + std::string(kCopiedFunction) + std::string(kCopiedFunction));
  // Sorts before every other file, so every cached file takes a new place in the list.
  root.write("pkg/_first.py", std::string(kCopiedFunction));
  // Removing d breaks the c and d cycle, so the cached cycle must not survive.
  std::filesystem::remove(root / "pkg/d.py");
  compare("edited, added and deleted files");

  // Restoring d's old content and removing _first puts every file back where the first scans saw
  // it.
  root.write("pkg/d.py", "from pkg import c\n\n\n");
  std::filesystem::remove(root / "pkg/_first.py");
  compare("files back in their old places");
}

// Two scans at once, each with the metrics state of its own server: each state receives the file
// snapshot of its own scan only, and a scan without a state leaves none anywhere.
TEST(PipelineTest, EachCachedScanLeavesItsSnapshotWithItsOwnObserver) {
  testing::TempDir first_root;
  testing::TempDir second_root;
  write_cyclic_project(first_root);
  second_root.write("solo.py", "x = 1\n");
  // Each state stands for the metrics of a separate server.
  metrics::MetricsState first;
  metrics::MetricsState second;
  AnalysisCache cache;
  const ScanContext first_context(first_root.path(), plain_config(), ScanEnvironment{});
  const ScanContext second_context(second_root.path(), plain_config(), ScanEnvironment{});

  ASSERT_TRUE(run_pipeline(first_context, std::nullopt, &cache, ScanObserver{.metrics = &first}));
  ASSERT_TRUE(run_pipeline(second_context, std::nullopt, &cache, ScanObserver{.metrics = &second}));
  // This third scan goes through the same cache without a state and must leave no snapshot in
  // either.
  ASSERT_TRUE(run_pipeline(second_context, std::nullopt, &cache, ScanObserver{}));

  const std::optional<metrics::PendingScan> mine = first.pending_scan(first_root.path());
  ASSERT_TRUE(mine);
  // One fingerprint for each of the five files of the cyclic project.
  EXPECT_THAT(mine->fingerprints, ::testing::SizeIs(5));
  EXPECT_FALSE(first.pending_scan(second_root.path()));
  const std::optional<metrics::PendingScan> theirs = second.pending_scan(second_root.path());
  ASSERT_TRUE(theirs);
  // The snapshot records the file by its path relative to the scanned root.
  EXPECT_THAT(theirs->fingerprints, ElementsAre(Pair("solo.py", ::testing::_)));
  EXPECT_FALSE(second.pending_scan(first_root.path()));
}

}  // namespace
}  // namespace ravlet
