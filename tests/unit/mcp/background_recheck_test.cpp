/*
 * Tests the background re-check in two parts. The first is `compare_file_snapshots`, which diffs
 * two `PendingScan` fingerprint maps. The second is `auto_rescan_pending_repos`, which takes
 * rescan jobs from a `RecheckStore`, scans a real committed git repository and reports through the
 * store's callbacks. `FakeStore` builds that store from lambdas that record each request, and the
 * fixture commits two modules that import each other, so a scan finds one cycle. The tests check
 * which jobs reach `compare_and_save` and which are passed to `mark_rescanned`.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "diff/git_repo.h"
#include "mcp/background_recheck.h"

namespace ravlet::mcp {
namespace {

// Defaults to config hash 7 and branch "main", so each test varies only the argument it passes.
PendingScan snapshot(std::map<std::string, std::uint64_t, PathOrder> files, std::uint64_t config_hash = 7,
                     std::optional<std::string> branch = "main") {
  return PendingScan{.branch = std::move(branch), .config_hash = config_hash, .fingerprints = std::move(files)};
}

TEST(CompareFileSnapshots, SameSettingsCompareContentOtherwiseEverythingChanged) {
  // With equal config hash and branch, a file in both maps is unchanged when its fingerprint
  // matches (a.py 1 = 1) and modified when it differs (b.py 2 → 9).
  const PendingScan old_scan = snapshot({{"a.py", 1}, {"b.py", 2}, {"gone.py", 3}});
  const PendingScan new_scan = snapshot({{"a.py", 1}, {"b.py", 9}, {"new.py", 4}});
  SnapshotDiff diff = compare_file_snapshots(old_scan, new_scan);
  EXPECT_EQ(diff.added, std::vector<std::string>{"new.py"});
  EXPECT_EQ(diff.modified, std::vector<std::string>{"b.py"});
  EXPECT_EQ(diff.deleted, std::vector<std::string>{"gone.py"});
  EXPECT_EQ(diff.unchanged, std::vector<std::string>{"a.py"});
  // A snapshot compared with itself reports no change.
  EXPECT_FALSE(compare_file_snapshots(old_scan, old_scan).changed());

  // These differ from old_scan by config hash (8), branch ("topic") or a missing branch. Presence
  // still decides added and deleted, but a.py counts as modified although its fingerprint is 1 in
  // both.
  for (const PendingScan& other : {snapshot({{"a.py", 1}, {"new.py", 4}}, 8),
                                   snapshot({{"a.py", 1}, {"new.py", 4}}, 7, "topic"),
                                   snapshot({{"a.py", 1}, {"new.py", 4}}, 7, std::nullopt)}) {
    diff = compare_file_snapshots(old_scan, other);
    EXPECT_EQ(diff.added, std::vector<std::string>{"new.py"});
    EXPECT_EQ(diff.modified, std::vector<std::string>{"a.py"});
    EXPECT_EQ(diff.deleted, (std::vector<std::string>{"b.py", "gone.py"}));
    EXPECT_TRUE(diff.unchanged.empty());
  }
}

// Records what the re-check asked of the store.
struct FakeStore {
  // Returned by copy on every `take_rescan_jobs` call.
  std::vector<RescanJob> jobs;
  // Answer of `baseline_updated`; with no value the baseline counts as unmoved.
  std::optional<std::uint64_t> updated;
  RecheckStore::Saved outcome = RecheckStore::Saved::written;
  std::vector<std::pair<std::string, std::uint64_t>> marked;
  // One entry per `compare_and_save` call, holding the root and the number of cycles in the
  // report.
  std::vector<std::string> compared;

  // The lambdas capture `this`, so the `FakeStore` must outlive every use of the returned store.
  RecheckStore store() {
    RecheckStore store;
    store.take_rescan_jobs = [this] { return jobs; };
    store.mark_rescanned = [this](const std::string& root, std::uint64_t stamp) { marked.emplace_back(root, stamp); };
    store.baseline_updated = [this](const std::string&, const std::string&) { return updated; };
    store.compare_and_save = [this](const std::string& root, const std::string&, std::uint64_t, const Json& report,
                                    std::uint64_t) -> Expected<RecheckStore::Saved> {
      compared.push_back(root + " cycles=" + std::to_string(report["cycles"].size()));
      return outcome;
    };
    return store;
  }
};

class BackgroundRecheckTest : public ::testing::Test {
 protected:
  // Runs once per suite, before any fixture repository is created.
  static void SetUpTestSuite() { testing::isolate_git_from_the_host(); }

  // a.py and b.py import each other, which yields the single cycle expected as "cycles=1".
  void SetUp() override {
    repo_.write("pkg/__init__.py", "");
    repo_.write("pkg/a.py", "from pkg import b\n");
    repo_.write("pkg/b.py", "from pkg import a\n");
    repo_.commit_all("cycle");
  }

  // Stamp 0 makes every committed file newer than the last check; ms is checked against
  // `kRecheckMaxScanMs`.
  RescanJob job(std::uint64_t ms = 100, std::string branch = "main") const {
    return RescanJob{.root = repo_.path(), .threshold = std::nullopt, .branch = std::move(branch),
                     .baseline = std::nullopt, .stamp = 0, .ms = ms};
  }

  testing::GitRepo repo_;
};

TEST_F(BackgroundRecheckTest, ChangedRepositoryIsScannedComparedAndMarked) {
  FakeStore fake;
  // Exactly `kRecheckMaxScanMs` is still scanned; the "slow scan" case below shows one more is
  // not.
  fake.jobs = {job(kRecheckMaxScanMs)};
  auto_rescan_pending_repos(fake.store());
  EXPECT_EQ(fake.compared, std::vector<std::string>{repo_.path() + " cycles=1"});
  ASSERT_EQ(fake.marked.size(), 1u);
  // The stamp recorded is nonzero, unlike the job's stamp of 0.
  EXPECT_GT(fake.marked[0].second, 0u);
}

TEST_F(BackgroundRecheckTest, JobsThatMustNotBeScanned) {
  struct Case {
    const char* name;
    RescanJob job;
    std::optional<std::uint64_t> updated;
    std::size_t marks;
  };
  RescanJob touched_long_ago = job();
  touched_long_ago.stamp = 32503680000;  // the year 3000: no file is that new
  RescanJob missing_root = job();
  missing_root.root += "/gone";
  // No case reaches `compare_and_save`. Only the moved baseline is marked rescanned, because
  // `baseline_updated` returned a value.
  for (const Case& c : {Case{"slow scan", job(kRecheckMaxScanMs + 1), std::nullopt, 0},
                        Case{"another branch", job(100, "topic"), std::nullopt, 0},
                        Case{"missing root", missing_root, std::nullopt, 0},
                        Case{"nothing modified since", touched_long_ago, std::nullopt, 0},
                        Case{"baseline moved by another scan", job(), 12345, 1}}) {
    FakeStore fake;
    fake.jobs = {c.job};
    fake.updated = c.updated;
    auto_rescan_pending_repos(fake.store());
    EXPECT_TRUE(fake.compared.empty()) << c.name;
    EXPECT_EQ(fake.marked.size(), c.marks) << c.name;
  }
}

}  // namespace
}  // namespace ravlet::mcp
