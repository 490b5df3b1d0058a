/*
 * Tests the metrics store folder, its atomic writes and its locks. ensure_metrics_dir makes
 * .ravlet/local-metrics with a .gitignore of "*", and both it and the lock refuse a folder on the
 * way that is a symbolic link; readers that take no lock then read nothing. write_file_atomically
 * writes a .tmp sibling, removes stale numbered .tmp files and keeps the old content when a write
 * fails. acquire_metrics_lock waits for another holder with one notice after a second and gives up
 * after 10 s, and also keeps threads of one process apart. LockHeldByChild holds a lock from a
 * separate process so the waits can be seen.
 */
#include "metrics/store_dir.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "metrics/baselines.h"
#include "metrics/event_log.h"
#include "metrics/triage_store.h"
#include "platform/process.h"
#include "store_fixture.h"
#include "support/system.h"
#include "support/no_file_growth.h"

namespace ravlet::metrics {
namespace {

using testing::exists;
using testing::read_text;
using testing::TempDir;

TEST(MetricsDir, CreatesDirectoryAndGitignoreOnceAndRewritesADeletedOne) {
  TempDir root;
  // kMetricsSubdirectory resolves to .ravlet/local-metrics below the root.
  auto dir = ensure_metrics_dir(root.path(), kMetricsSubdirectory);
  ASSERT_TRUE(dir) << dir.error().chain();
  EXPECT_EQ(*dir, root / ".ravlet/local-metrics");
  EXPECT_TRUE(std::filesystem::is_directory(*dir));
  EXPECT_EQ(read_text(root / ".ravlet/.gitignore"), "*\n");

  // An existing .gitignore is left as it is; only a missing one is written again.
  root.write(".ravlet/.gitignore", "keep me\n");
  ASSERT_TRUE(ensure_metrics_dir(root.path(), kMetricsSubdirectory));
  EXPECT_EQ(read_text(root / ".ravlet/.gitignore"), "keep me\n");

  std::filesystem::remove(root / ".ravlet/.gitignore");
  ASSERT_TRUE(ensure_metrics_dir(root.path(), kMetricsSubdirectory));
  EXPECT_EQ(read_text(root / ".ravlet/.gitignore"), "*\n");
}

TEST(MetricsDir, RefusesSymbolicLinksAndWritesNothingThroughThem) {
  RAVLET_POSIX_ONLY("wine shows a link as its target, so no link can be refused there");
  // The link is first .ravlet itself, then only the inner folder, for which .ravlet is made as a
  // real folder first.
  for (const char* link : {".ravlet", ".ravlet/local-metrics"}) {
    TempDir root, elsewhere;
    if (std::string_view(link) != ".ravlet") std::filesystem::create_directories(root / ".ravlet");
    std::filesystem::create_directory_symlink(elsewhere.path(), root / link);
    auto dir = ensure_metrics_dir(root.path(), kMetricsSubdirectory);
    ASSERT_FALSE(dir) << link;
    EXPECT_NE(dir.error().chain().find("symbolic link"), std::string::npos) << dir.error().chain();
    // The lock is refused through the same link, and nothing lands in the linked-to folder.
    auto lock = acquire_metrics_lock(root.path(), "flush.lock");
    EXPECT_FALSE(lock) << link;
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path())) << link;
  }
}

// A reader that takes no lock reads a store file below the root only where no folder on the way is
// a link, as a writer would refuse such a folder: the log, the totals, the ledger and the verdicts.
// A verdict file it passes over is named, since the findings it hides come back.
TEST(MetricsStore, NothingIsReadThroughALinkedFolder) {
  RAVLET_POSIX_ONLY("wine shows a link as its target, so no link can be refused there");
  const Event block{1, "1-1", "main", GateBlockEvent{std::nullopt, {"a"}}};
  Totals totals;
  totals.gate_blocks = 1;
  BranchBaselines ledger;
  ledger.branches["main"].updated = 7;
  const VerdictMap verdicts{{"0123456789abcdef", Verdict{"false_positive", "smells", "x", 1, {}, {}, {}}}};
  // An empty name means no link: the files go below the root. For ".ravlet" they go to
  // elsewhere/local-metrics and show up as .ravlet/local-metrics through the link. For the inner
  // link they go straight into elsewhere.
  for (const char* link : {"", ".ravlet", ".ravlet/local-metrics"}) {
    SCOPED_TRACE(*link ? link : "no link");
    TempDir root, elsewhere;
    const std::string store = std::string_view(link) == ".ravlet" ? "local-metrics/" : "";
    TempDir& holder = *link ? elsewhere : root;
    const std::string folder = *link ? store : ".ravlet/local-metrics/";
    holder.write(folder + "events.jsonl", testing::line_of(block) + "\n");
    holder.write(folder + "totals.json", totals.to_pretty_json());
    holder.write(folder + "last-scan.json", last_scan_to_json(ledger));
    holder.write(folder + "triage.json", triage_to_pretty_json(verdicts));
    if (std::string_view(link) == ".ravlet/local-metrics") std::filesystem::create_directories(root / ".ravlet");
    if (*link) std::filesystem::create_directory_symlink(elsewhere.path(), root / link);
    // Files are read only in the case with no link.
    const bool read = !*link;

    EXPECT_EQ(read_events(root.path()).size(), read ? 1u : 0u);
    EXPECT_EQ(read_gate_session_events(root.path(), std::nullopt).size(), read ? 1u : 0u);
    EXPECT_EQ(load_totals(root.path()).gate_blocks, read ? 1u : 0u);
    EXPECT_EQ(load_last_scan(root.path()), read ? ledger : BranchBaselines{});
    ::testing::internal::CaptureStderr();
    // Of these readers only the triage loader writes a notice when it skips its file.
    EXPECT_EQ(load_triage(root.path()), read ? verdicts : VerdictMap{});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              read ? "" : "[ravlet metrics] " + testing::metrics_path(root, "triage.json") +
                              " could not be read; its triage verdicts are not applied\n");
    // The one false_positive verdict read gives one dismissed fingerprint.
    EXPECT_EQ(dismissed_fingerprints(root.path()).size(), read ? 1u : 0u);
  }
}

// The tmp name comes from the target by swapping the extension, so last-scan.json is written
// through last-scan.tmp, and only the target is left.
TEST(AtomicWrite, GoesThroughATmpFileAndRemovesWhatKilledWritersLeft) {
  TempDir root;
  ASSERT_TRUE(ensure_metrics_dir(root.path(), kMetricsSubdirectory));
  std::string target = testing::metrics_path(root, "last-scan.json");
  ASSERT_TRUE(write_file_atomically(target, "first"));
  EXPECT_EQ(read_text(target), "first");
  EXPECT_EQ(testing::file_names(*ensure_metrics_dir(root.path(), kMetricsSubdirectory)),
            (std::vector<std::string>{"last-scan.json"}));

  // The caller holds the store's lock, so no writer that is still running owns these: they go.
  // A folder cannot be a leftover of ours and stays; the write takes the next free name.
  root.write(".ravlet/local-metrics/last-scan.tmp.1", "stale leftover that is longer");
  root.write(".ravlet/local-metrics/last-scan.tmp.2", "another");
  // A folder with the plain tmp name is kept, and the write still succeeds.
  std::filesystem::create_directory(testing::metrics_path(root, "last-scan.tmp"));
  ASSERT_TRUE(write_file_atomically(target, "new"));
  EXPECT_EQ(read_text(target), "new");
  EXPECT_EQ(testing::file_names(*ensure_metrics_dir(root.path(), kMetricsSubdirectory)),
            (std::vector<std::string>{"last-scan.json", "last-scan.tmp"}));
}

// NoFileGrowth makes writes fail while it lives; the error names the tmp file, the old content
// stays and no tmp file is left.
TEST(AtomicWrite, FailureLeavesTheOldContentAndNamesTheStep) {
  RAVLET_POSIX_ONLY("a full disk is made with the POSIX limit on file sizes, which Windows lacks");
  TempDir root;
  std::string target = root / "totals.json";
  root.write("totals.json", "old");
  Status written;
  {
    testing::NoFileGrowth full_disk;
    written = write_file_atomically(target, "new");
  }
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "writing " + (root / "totals.tmp"));
  EXPECT_EQ(read_text(target), "old");
  EXPECT_FALSE(exists(root / "totals.tmp"));
}

// A link planted at the tmp name is not followed: its target keeps its text, the target file gets
// the new content and no tmp name is left.
TEST(AtomicWrite, NeverWritesThroughAPlantedTmpLink) {
  RAVLET_POSIX_ONLY("wine shows a link as its target, so no link can be refused there");
  TempDir root, elsewhere;
  elsewhere.write("victim", "untouched");
  std::filesystem::create_symlink(elsewhere / "victim", root / "triage.tmp");
  ASSERT_TRUE(write_file_atomically(root / "triage.json", "{}"));
  EXPECT_EQ(read_text(elsewhere / "victim"), "untouched");
  EXPECT_EQ(read_text(root / "triage.json"), "{}");
  EXPECT_FALSE(exists(root / "triage.tmp"));
}

// Holds `path` locked from a child process for `hold_ms`, from when this returns.
class LockHeldByChild {
 public:
  // The child signals by making path plus ".ready". The constructor polls for it up to 1000 times
  // 10 ms, about 10 s, and returns anyway if it never appears.
  LockHeldByChild(const std::string& path, int hold_ms) {
    const std::string ready = path + ".ready";
    child_ = std::thread([=] {
      platform::ProcessSpec spec;
      spec.program = RAVLET_TEST_CHILD;
      spec.args = {"hold-lock", path, ready, std::to_string(hold_ms)};
      (void)platform::run_process(spec);
    });
    for (int attempt = 0; attempt < 1000 && !exists(ready); ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Joining waits until the child process has ended and its hold is over.
  ~LockHeldByChild() { child_.join(); }

 private:
  std::thread child_;
};

// The search goes on from one past each match, so overlapping matches are counted too.
int count_of(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A holder of 300 ms ends before any notice is written.
TEST(MetricsLock, BriefHolderIsWaitedForWithoutNotice) {
  TempDir root;
  ASSERT_TRUE(ensure_metrics_dir(root.path(), kMetricsSubdirectory));
  LockHeldByChild child(testing::metrics_path(root, "flush.lock"), 300);
  ::testing::internal::CaptureStderr();
  auto lock = acquire_metrics_lock(root.path(), "flush.lock");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(lock);
  EXPECT_EQ(err, "");
}

// A holder of 2500 ms passes one second, and the notice is written once, not once per retry.
TEST(MetricsLock, HolderPastOneSecondGetsExactlyOneNotice) {
  TempDir root;
  ASSERT_TRUE(ensure_metrics_dir(root.path(), kMetricsSubdirectory));
  std::string path = testing::metrics_path(root, "last-scan.lock");
  LockHeldByChild child(path, 2500);
  ::testing::internal::CaptureStderr();
  auto lock = acquire_metrics_lock(root.path(), "last-scan.lock");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(lock);
  EXPECT_EQ(err, "[ravlet metrics] waiting for " + path + ": held by another ravlet process?\n");
}

// A second handle in the same process is refused like another process, after 10 s and one notice;
// once the first is released a new one is granted.
TEST(MetricsLock, SecondHandleInTheSameProcessWaitsThenGivesUp) {
  TempDir root;
  auto held = acquire_metrics_lock(root.path(), "triage.lock");
  ASSERT_TRUE(held);
  std::string path = testing::metrics_path(root, "triage.lock");
  ::testing::internal::CaptureStderr();
  auto second = acquire_metrics_lock(root.path(), "triage.lock");
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().chain(),
            "gave up acquiring exclusive lock on " + path + " after 10s (held by another process?)");
  EXPECT_EQ(count_of(err, "waiting for"), 1);
  held->release();
  EXPECT_TRUE(acquire_metrics_lock(root.path(), "triage.lock"));
}

// inside counts the threads within the lock; a second thread entering while it is not zero marks
// an overlap.
TEST(MetricsLock, ThreadsOfOneProcessAreServedOneAfterTheOther) {
  TempDir root;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  auto work = [&] {
    auto lock = acquire_metrics_lock(root.path(), "flush.lock");
    ASSERT_TRUE(lock);
    if (inside.fetch_add(1) != 0) overlapped = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    inside.fetch_sub(1);
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_FALSE(overlapped);
}

}  // namespace
}  // namespace ravlet::metrics
