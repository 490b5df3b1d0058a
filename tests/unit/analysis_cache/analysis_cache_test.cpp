/*
 * Checks the analysis cache from four sides. diff_fingerprints sorts paths from two path-to-hash
 * maps into added, modified, deleted and unchanged lists. parse_sources_incremental reuses parsed
 * facts from a RepoAnalysisCache, which the fixture updates only after a scan with no failed
 * files. parse_sources_cached keeps per-root state in an AnalysisCache that evicts the least
 * recently used root. analysis_cache_enabled lets an environment value override the configuration.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/system.h"

#include "analysis_cache/analysis_cache.h"
#include "config/config.h"

namespace ravlet {
namespace {

// The hash comes from the content itself, so two calls with the same content give equal hashes and
// the file diffs as unchanged.
SourceFingerprint source(const std::string& path, const std::string& content) {
  return SourceFingerprint{path, content, content_hash(content)};
}

// Keeps the order in which the parse outcome lists its files, so the assertions check order as
// well as membership.
std::vector<std::string> paths_of(const std::vector<SourceFile>& files) {
  std::vector<std::string> paths;
  for (const SourceFile& file : files) paths.push_back(file.path);
  return paths;
}

TEST(DiffFingerprints, SortsPathsIntoFourLists) {
  // "a/b.py" keeps hash 1 and is unchanged. "a/c.py" goes from 2 to 9 and is modified. "gone.py"
  // exists only in the old map, so it is deleted, and "a/b/new.py" exists only in the new one, so
  // it is added.
  const FingerprintMap old_map = {{"a/b.py", 1}, {"a/c.py", 2}, {"gone.py", 3}};
  const FingerprintMap new_map = {{"a/b.py", 1}, {"a/c.py", 9}, {"a/b/new.py", 4}};
  const FingerprintDiff diff = diff_fingerprints(old_map, new_map);
  EXPECT_EQ(diff.added, std::vector<std::string>{"a/b/new.py"});
  EXPECT_EQ(diff.modified, std::vector<std::string>{"a/c.py"});
  EXPECT_EQ(diff.deleted, std::vector<std::string>{"gone.py"});
  EXPECT_EQ(diff.unchanged, std::vector<std::string>{"a/b.py"});
}

TEST(DiffFingerprints, KeepsEachListInItsMapsOrderWhereverPathsComeAndGo) {
  using Paths = std::vector<std::string>;
  struct Case {
    FingerprintMap old_map;
    FingerprintMap new_map;
    Paths added, modified, deleted, unchanged;
  };
  const Case cases[] = {
      {{}, {{"a.py", 1}, {"b.py", 2}}, {"a.py", "b.py"}, {}, {}, {}},
      {{{"a.py", 1}, {"b.py", 2}}, {}, {}, {}, {"a.py", "b.py"}, {}},
      // Gone before, between and after the kept paths; new ones at both ends.
      {{{"a.py", 1}, {"c.py", 2}, {"d.py", 3}, {"f.py", 4}, {"z.py", 5}},
       {{"0.py", 7}, {"c.py", 2}, {"f.py", 8}, {"zz.py", 9}},
       {"0.py", "zz.py"}, {"f.py"}, {"a.py", "d.py", "z.py"}, {"c.py"}},
      // Components decide the order, not bytes: "a/b/..." sorts before "a-b/...".
      {{{"a/b/x.py", 1}, {"a-b/x.py", 2}, {"a/x.py", 3}},
       {{"a/x.py", 3}, {"a-b/x.py", 5}, {"a/b/y.py", 6}},
       {"a/b/y.py"}, {"a-b/x.py"}, {"a/b/x.py"}, {"a/x.py"}},
  };
  // Each case gets a fresh diff, and the lists are compared whole, so a right set in the wrong
  // order still fails.
  for (const Case& c : cases) {
    const FingerprintDiff diff = diff_fingerprints(c.old_map, c.new_map);
    EXPECT_EQ(diff.added, c.added);
    EXPECT_EQ(diff.modified, c.modified);
    EXPECT_EQ(diff.deleted, c.deleted);
    EXPECT_EQ(diff.unchanged, c.unchanged);
  }
}

// Scans one repository's state in turn, as the process-wide cache would.
class IncrementalParseTest : public ::testing::Test {
 protected:
  // The state is updated only when nothing failed, so after a failed scan the next scan still
  // diffs against the last good sources.
  CachedParseResult scan(const std::vector<SourceFingerprint>& sources) {
    CachedParseResult result = parse_sources_incremental(sources, state_);
    if (result.outcome.failed.empty()) state_.update(sources, result.outcome.parsed);
    return result;
  }

  // One repository's state, carried from scan to scan within a test.
  RepoAnalysisCache state_;
};

TEST_F(IncrementalParseTest, FirstScanParsesEverythingAndSecondReusesTheSameFacts) {
  const std::vector<SourceFingerprint> sources = {source("pkg/a.py", "x = 1\n"), source("pkg/b.py", "y = 2\n")};
  const CachedParseResult first = scan(sources);
  EXPECT_EQ(first.stats.added, 2u);
  EXPECT_EQ(first.stats.reused_files, 0u);
  // Each content, such as "x = 1\n", is 6 bytes, so two files total 12.
  EXPECT_EQ(first.stats.total_bytes, 12u);

  const CachedParseResult second = scan(sources);
  EXPECT_EQ(second.stats.unchanged, 2u);
  EXPECT_EQ(second.stats.reused_files, 2u);
  EXPECT_EQ(second.stats.reused_bytes, 12u);
  EXPECT_TRUE(second.stats.changed.empty());
  ASSERT_EQ(second.outcome.parsed.size(), 2u);
  // The pointers must be equal: the second scan hands back the same facts objects instead of
  // reparsing.
  EXPECT_EQ(second.outcome.parsed[0].facts.get(), first.outcome.parsed[0].facts.get());
  EXPECT_EQ(second.outcome.parsed[1].facts.get(), first.outcome.parsed[1].facts.get());
}

TEST_F(IncrementalParseTest, EditedAddedAndDeletedFiles) {
  // The first state is b, c and d. Against it, a is added, b is modified because its content
  // changed, c is unchanged and d is deleted.
  scan({source("pkg/b.py", "y = 2\n"), source("pkg/c.py", "z = 3\n"), source("pkg/d.py", "w = 4\n")});
  const CachedParseResult result =
      scan({source("pkg/a.py", "x = 1\n"), source("pkg/b.py", "y = 20\n"), source("pkg/c.py", "z = 3\n")});
  EXPECT_EQ(result.stats.added, 1u);
  EXPECT_EQ(result.stats.modified, 1u);
  EXPECT_EQ(result.stats.deleted, 1u);
  EXPECT_EQ(result.stats.unchanged, 1u);
  // changed holds the added, modified and deleted paths in path order, leaving out the unchanged
  // c.
  EXPECT_EQ(result.stats.changed, (std::vector<std::string>{"pkg/a.py", "pkg/b.py", "pkg/d.py"}));
  EXPECT_EQ(result.stats.reused_files, 1u);
  // The deleted d has no parse result, and the reused c sits in path order between the freshly
  // parsed files.
  ASSERT_EQ(paths_of(result.outcome.parsed), (std::vector<std::string>{"pkg/a.py", "pkg/b.py", "pkg/c.py"}));
}

TEST_F(IncrementalParseTest, AFailedParseLeavesTheStateForTheNextScan) {
  scan({source("pkg/a.py", "x = 1\n")});
  const std::vector<SourceFingerprint> broken = {source("pkg/a.py", "x = 1\n"), source("pkg/b.txt", "y\n")};
  // The ".txt" file is expected to fail, which keeps the state that holds only a.py.
  const CachedParseResult failed = scan(broken);
  ASSERT_EQ(failed.outcome.failed.size(), 1u);
  EXPECT_EQ(failed.outcome.failed[0].file, "pkg/b.txt");
  // Because the failed scan left the state alone, a repeat still sees b.txt as added.
  EXPECT_EQ(scan(broken).stats.added, 1u);
}

TEST(ParseSourcesCached, EvictsTheLeastRecentlyUsedOfFourRoots) {
  AnalysisCache cache;
  const std::vector<SourceFingerprint> sources = {source("m.py", "x = 1\n")};
  // Counts the files reused for a root; 0 means the root had no cached entry or it was evicted.
  auto reused = [&](const std::string& root) { return parse_sources_cached(cache, root, sources).stats.reused_files; };
  // Four distinct roots fill the cache without evicting anything, since each later lookup below
  // finds a or misses only on purpose.
  for (const char* root : {"/evict/a", "/evict/b", "/evict/c", "/evict/d"}) EXPECT_EQ(reused(root), 0u);
  EXPECT_EQ(reused("/evict/a"), 1u);  // refreshes a, so b is now the oldest
  // A fifth root evicts b, the oldest after a was refreshed.
  EXPECT_EQ(reused("/evict/e"), 0u);
  EXPECT_EQ(reused("/evict/a"), 1u);
  // b is gone, so it parses from scratch.
  EXPECT_EQ(reused("/evict/b"), 0u);
  // Relative and absolute spellings of one directory are two entries.
  EXPECT_EQ(reused("evict/a"), 0u);
}

TEST(AnalysisCacheEnabled, EnvironmentSwitchWinsOverConfiguration) {
  Config enabled;
  enabled.cache.enabled = true;
  const Config disabled;
  struct Case {
    const char* value;
    bool with_enabled_config;
    bool with_disabled_config;
  };
  // "TRUE" and "1" enable and "off" disables whatever the config says. Values with a leading
  // space, unknown words and the empty string fall back to the configuration.
  for (const Case& c : {Case{"TRUE", true, true}, Case{"off", false, false}, Case{"1", true, true},
                        Case{" true", true, false}, Case{"maybe", true, false}, Case{"", true, false}}) {
    const std::optional<std::string> value = c.value;
    EXPECT_EQ(analysis_cache_enabled(enabled, value), c.with_enabled_config) << c.value;
    EXPECT_EQ(analysis_cache_enabled(disabled, value), c.with_disabled_config) << c.value;
  }
  // With no environment value the configuration decides, and a default Config has the cache off.
  EXPECT_FALSE(analysis_cache_enabled(disabled, std::nullopt));
}

}  // namespace
}  // namespace ravlet
