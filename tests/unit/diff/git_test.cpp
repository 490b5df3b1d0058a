#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "diff/git.h"
#include "diff/kept_configurations.h"
#include "diff/untracked_listings.h"
#include "git_repo.h"
#include "scope_ranges.h"
#include "support/system.h"

namespace ravlet {
namespace {

using testing::GitRepo;
using testing::TempDir;
using testing::ranges;

constexpr std::string_view kNotARepository =
    "`git rev-parse --show-toplevel` failed: fatal: not a git repository (or any of the parent directories): .git";

std::string numbered_lines(int count, std::string_view tag = "line") {
  std::string text;
  for (int i = 1; i <= count; ++i) text += std::string(tag) + std::to_string(i) + "\n";
  return text;
}

// Git's global configuration in a regular file of the test's own for as long as this lives:
// a configuration read from a device is never kept.
class UserConfigurationFile {
 public:
  UserConfigurationFile() : path_(dir_ / "gitconfig") {
    dir_.write("gitconfig", "");
    testing::set_env("GIT_CONFIG_GLOBAL", path_);
  }
  ~UserConfigurationFile() { testing::isolate_git_from_the_host(); }
  const std::string& path() const { return path_; }

 private:
  TempDir dir_;
  std::string path_;
};

// File systems stamp changes from a coarse clock; a change within the same tick as an earlier
// one could carry the same stamp, which a test with nothing left to settle must not meet.
void wait_past_a_clock_tick() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

// The first commit of `repo`: eight numbered lines in a.py, one in b.py.
std::optional<std::string> first_commit_of_two_files(const GitRepo& repo, testing::CallBudgets& calls) {
  repo.write("a.py", numbered_lines(8));
  repo.write("b.py", "x = 1\n");
  repo.commit_all("start");
  return head_commit(repo.path(), calls.next());
}

class GitTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::isolate_git_from_the_host(); }
  testing::CallBudgets calls;
};

TEST_F(GitTest, OutsideARepository) {
  TempDir dir;
  Expected<std::string> top = git_toplevel(dir.path(), calls.next());
  ASSERT_FALSE(top);
  EXPECT_EQ(top.error().chain(), kNotARepository);
  Expected<DiffScope> scope = diff_against_head(dir.path(), kNothingKept, calls.next());
  ASSERT_FALSE(scope);
  EXPECT_EQ(scope.error().chain(), kNotARepository);
  EXPECT_EQ(checked_out(dir.path(), calls.next()), CheckedOut{});
  EXPECT_EQ(head_commit(dir.path(), calls.next()), std::nullopt);
  Expected<GitChanges> changes = changed_files_for_tests(dir.path(), std::nullopt, false, calls.next());
  ASSERT_FALSE(changes);
  EXPECT_EQ(changes.error().chain(), kNotARepository);
}

TEST_F(GitTest, RepositoryWithoutACommit) {
  GitRepo repo;
  repo.write("a.py", "x = 1\n");
  repo.write("sub/b.py", "x = 1\n");
  EXPECT_EQ(git_toplevel(repo.path(), calls.next()).value(), repo.path());
  for (const std::string& asked_from : {repo.path(), repo / "sub"}) {
    Expected<DiffScope> scope = diff_against_head(asked_from, kNothingKept, calls.next());
    ASSERT_FALSE(scope);
    EXPECT_EQ(scope.error().chain(), "`git diff --unified=0 HEAD` failed: fatal: bad revision 'HEAD'");
  }
  EXPECT_EQ(checked_out(repo.path(), calls.next()), CheckedOut{});
  EXPECT_EQ(head_commit(repo.path(), calls.next()), std::nullopt);
}

// Against a commit, what was committed since counts as changed too. The commit comes from a file
// the repository could have written: only a full object id reaches Git.
TEST_F(GitTest, DiffAgainstACommitSeesWhatWasCommittedSince) {
  GitRepo repo;
  repo.write("a.py", numbered_lines(5));
  repo.commit_all("start");
  const std::optional<std::string> start = head_commit(repo.path(), calls.next());
  ASSERT_TRUE(start);
  EXPECT_TRUE(is_object_id(*start)) << *start;
  std::string text = numbered_lines(5);
  text.replace(text.find("line2\n"), 6, "two\n");
  repo.write("a.py", text);
  repo.commit_all("two");
  text.replace(text.find("line4\n"), 6, "four\n");
  repo.write("a.py", text);
  repo.write("new.py", "x = 1\n");

  const Expected<std::string> configuration = working_tree_configuration(repo.path(), kNothingKept, calls.next());
  ASSERT_TRUE(configuration) << configuration.error().chain();
  Expected<DiffScope> since = diff_against_commit(repo.path(), *start, configuration, kNothingKept, calls.next());
  ASSERT_TRUE(since) << since.error().chain();
  EXPECT_EQ(ranges(*since, repo / "a.py"), (std::vector<LineRange>{{2, 2}, {4, 4}}));
  EXPECT_EQ(ranges(*since, repo / "new.py"), (std::vector<LineRange>{kWholeFile}));
  Expected<DiffScope> head = diff_against_head(repo.path(), kNothingKept, calls.next());
  ASSERT_TRUE(head) << head.error().chain();
  EXPECT_EQ(ranges(*head, repo / "a.py"), (std::vector<LineRange>{{4, 4}}));

  for (const std::string& refused : {std::string("HEAD"), std::string("HEAD~1"), std::string("--output=/tmp/owned"),
                                     start->substr(0, 39), *start + "0", std::string(40, 'A'), std::string()}) {
    Expected<DiffScope> scope = diff_against_commit(repo.path(), refused, configuration, kNothingKept, calls.next());
    ASSERT_FALSE(scope) << refused;
    EXPECT_EQ(scope.error().chain(), "not a commit id") << refused;
  }
  Expected<DiffScope> unknown =
      diff_against_commit(repo.path(), std::string(40, '0'), configuration, kNothingKept, calls.next());
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().chain().starts_with("`git diff --unified=0 " + std::string(40, '0') + "` failed: "))
      << unknown.error().chain();
}

// Since a commit: which commits came and who made them, whom Git names in a new commit; which
// commits beside HEAD changed a file and the lines they brought; and which commit, the working
// tree or the commit itself gave each line of a text handed in.
TEST_F(GitTest, WhoseLinesAreWhoseSinceACommit) {
  GitRepo repo;
  const std::optional<std::string> start = first_commit_of_two_files(repo, calls);
  ASSERT_TRUE(start);
  Expected<std::vector<CommitSince>> none = commits_since(repo.path(), *start, calls.next());
  ASSERT_TRUE(none) << none.error().chain();
  EXPECT_TRUE(none->empty());
  Expected<CommitIdentity> user = new_commit_identity(repo.path(), calls.next());
  ASSERT_TRUE(user) << user.error().chain();
  EXPECT_EQ(*user, (CommitIdentity{"Test <test@example.invalid>", "Test <test@example.invalid>"}));

  auto with_line = [](int line, std::string_view text) {
    std::string lines = numbered_lines(8);
    const std::string old = "line" + std::to_string(line) + "\n";
    return lines.replace(lines.find(old), old.size(), std::string(text) + "\n");
  };
  const std::string mate = "--author=Mate <mate@example.invalid>";
  repo.run({"checkout", "-q", "-b", "mate"});
  repo.write("a.py", with_line(5, "five"));
  repo.run({"commit", "-q", "-a", "-m", "mate", mate, "--date=2001-02-03T04:05:06+0000"});
  repo.run({"checkout", "-q", "-b", "aside", *start});
  repo.write("a.py", with_line(8, "eight"));
  repo.run({"commit", "-q", "-a", "-m", "aside", mate});
  repo.run({"checkout", "-q", "main"});
  repo.write("a.py", with_line(2, "two"));
  repo.run({"commit", "-q", "-a", "-m", "own"});
  repo.run({"merge", "-q", "--no-edit", "mate"});
  // The branch aside takes in what main has: a merge, which brings nothing of its own.
  repo.run({"checkout", "-q", "aside"});
  repo.run({"merge", "-q", "--no-edit", "main"});
  repo.run({"checkout", "-q", "main"});
  std::string text = with_line(2, "two");
  text.replace(text.find("line5\n"), 6, "five\n");
  text.replace(text.find("line4\n"), 6, "four\n");
  repo.write("a.py", text);

  Expected<std::vector<CommitSince>> commits = commits_since(repo.path(), *start, calls.next());
  ASSERT_TRUE(commits) << commits.error().chain();
  auto made_by = [](const CommitSince& commit) {
    return commit.made_by.author.substr(0, 4) + " by " + commit.made_by.committer.substr(0, 4);
  };
  std::vector<std::string> kinds;
  for (const CommitSince& commit : *commits) kinds.push_back(made_by(commit));
  std::sort(kinds.begin(), kinds.end());
  // The teammate's, the own commit, the merge.
  EXPECT_EQ(kinds, (std::vector<std::string>{"Mate by Test", "Test by Test", "Test by Test"}));
  EXPECT_TRUE(std::all_of(commits->begin(), commits->end(),
                          [](const CommitSince& commit) { return commit.commit_time > 1'000'000'000; }));

  // Beside HEAD: the branch never merged changed a.py in a commit of its own, nothing else did. A
  // walk from after that commit was made finds nothing.
  const std::vector<std::string> files = {"a.py", "b.py"};
  Expected<std::vector<CommitWithLines>> beside = commits_beside_head(repo.path(), *start, 0, files, 8, calls.next());
  ASSERT_TRUE(beside) << beside.error().chain();
  ASSERT_EQ(beside->size(), 1u);
  EXPECT_EQ(made_by(beside->front().commit), "Mate by Test");
  EXPECT_EQ(beside->front().added, (HunksByFile{{"a.py", {AddedHunk{8, {"eight"}}}}}));
  Expected<std::vector<CommitWithLines>> later =
      commits_beside_head(repo.path(), *start, beside->front().commit.commit_time + 1, files, 8, calls.next());
  ASSERT_TRUE(later) << later.error().chain();
  EXPECT_TRUE(later->empty());
  // Only what changed the files asked about is read.
  const std::vector<std::string> other_files = {"b.py"};
  Expected<std::vector<CommitWithLines>> elsewhere =
      commits_beside_head(repo.path(), *start, 0, other_files, 8, calls.next());
  ASSERT_TRUE(elsewhere) << elsewhere.error().chain();
  EXPECT_TRUE(elsewhere->empty());

  // Since the start, on HEAD's side: the teammate's commit, the own one, and the merge with what it
  // brought against its first parent.
  Expected<std::vector<CommitWithLines>> since = commits_since_with_lines(repo.path(), *start, files, 8, calls.next());
  ASSERT_TRUE(since) << since.error().chain();
  std::vector<std::string> brought;
  for (const CommitWithLines& commit : *since) {
    for (const auto& [file, hunks] : commit.added) {
      brought.push_back(made_by(commit.commit) + " " + file + " " + hunks[0].lines[0]);
    }
  }
  std::sort(brought.begin(), brought.end());
  EXPECT_EQ(brought, (std::vector<std::string>{"Mate by Test a.py five", "Test by Test a.py five",
                                               "Test by Test a.py two"}));

  // HEAD's reflog, newest first: every move of this test, the first commit last.
  Expected<std::vector<HeadMove>> moves = head_moves(repo.path(), 100, calls.next());
  ASSERT_TRUE(moves) << moves.error().chain();
  ASSERT_FALSE(moves->empty());
  EXPECT_TRUE(moves->back().subject.starts_with("commit (initial): start")) << moves->back().subject;
  EXPECT_EQ(moves->back().commit, *start);
  EXPECT_EQ(moves->front().commit, head_commit(repo.path(), calls.next()));
  EXPECT_TRUE(std::is_sorted(moves->begin(), moves->end(),
                             [](const HeadMove& a, const HeadMove& b) { return a.time > b.time; }));
  Expected<std::vector<HeadMove>> newest = head_moves(repo.path(), 1, calls.next());
  ASSERT_TRUE(newest) << newest.error().chain();
  EXPECT_EQ(newest->size(), 2u);

  auto described = [&](const std::string& commit) -> std::string {
    if (commit.empty()) return "since";
    if (commit == std::string(commit.size(), '0')) return "working tree";
    auto found = std::find_if(commits->begin(), commits->end(), [&](const CommitSince& c) { return c.id == commit; });
    return found == commits->end() ? "unknown" : made_by(*found);
  };
  // The text handed in counts, not the file: its third line is changed too.
  std::string handed = text;
  handed.replace(handed.find("line3\n"), 6, "three\n");
  const Expected<std::string> configuration = working_tree_configuration(repo.path(), kNothingKept, calls.next());
  Expected<std::vector<LineOrigin>> origins =
      working_tree_line_origins(repo.path(), *start, "a.py", handed, configuration, calls.next());
  ASSERT_TRUE(origins) << origins.error().chain();
  std::vector<std::pair<LineRange, std::string>> lines;
  for (const LineOrigin& origin : *origins) lines.emplace_back(origin.lines, described(origin.commit));
  EXPECT_EQ(lines, (std::vector<std::pair<LineRange, std::string>>{{{1, 1}, "since"},
                                                                   {{2, 2}, "Test by Test"},
                                                                   {{3, 4}, "working tree"},
                                                                   {{5, 5}, "Mate by Test"},
                                                                   {{6, 8}, "since"}}));

  for (const std::string& refused : {std::string("HEAD"), std::string("--all"), start->substr(0, 39)}) {
    Expected<std::vector<CommitSince>> listed = commits_since(repo.path(), refused, calls.next());
    ASSERT_FALSE(listed) << refused;
    EXPECT_EQ(listed.error().chain(), "not a commit id") << refused;
    Expected<std::vector<CommitWithLines>> aside = commits_beside_head(repo.path(), refused, 0, files, 8, calls.next());
    ASSERT_FALSE(aside) << refused;
    EXPECT_EQ(aside.error().chain(), "not a commit id") << refused;
    Expected<std::vector<CommitWithLines>> with_lines =
        commits_since_with_lines(repo.path(), refused, files, 8, calls.next());
    ASSERT_FALSE(with_lines) << refused;
    EXPECT_EQ(with_lines.error().chain(), "not a commit id") << refused;
    Expected<std::vector<LineOrigin>> blamed =
        working_tree_line_origins(repo.path(), refused, "a.py", text, configuration, calls.next());
    ASSERT_FALSE(blamed) << refused;
    EXPECT_EQ(blamed.error().chain(), "not a commit id") << refused;
  }
  // A list of commits to pass over would hide whose lines are whose.
  repo.run({"config", "blame.ignoreRevsFile", "ignored-revisions"});
  Expected<std::vector<LineOrigin>> passing_over = working_tree_line_origins(
      repo.path(), *start, "a.py", text, working_tree_configuration(repo.path(), kNothingKept, calls.next()),
      calls.next());
  ASSERT_FALSE(passing_over);
  EXPECT_EQ(passing_over.error().chain(), "blame.ignoreRevsFile is set");
}

// A repository's only commit amended is a commit like any other: blame gives it its lines, not
// to the commit it took the place of.
TEST_F(GitTest, AnAmendedFirstCommitKeepsItsLines) {
  GitRepo repo;
  repo.write("a.py", "x = 1\n");
  repo.commit_all("start");
  const std::optional<std::string> start = head_commit(repo.path(), calls.next());
  ASSERT_TRUE(start);
  repo.write("a.py", "x = 1\ny = 2\n");
  repo.run({"commit", "-q", "-a", "--amend", "--no-edit"});
  const std::optional<std::string> amended = head_commit(repo.path(), calls.next());
  ASSERT_TRUE(amended);
  Expected<std::vector<LineOrigin>> origins = working_tree_line_origins(
      repo.path(), *start, "a.py", "x = 1\ny = 2\nz = 3\n",
      working_tree_configuration(repo.path(), kNothingKept, calls.next()), calls.next());
  ASSERT_TRUE(origins) << origins.error().chain();
  std::vector<std::pair<LineRange, std::string>> lines;
  for (const LineOrigin& origin : *origins) lines.emplace_back(origin.lines, origin.commit);
  EXPECT_EQ(lines, (std::vector<std::pair<LineRange, std::string>>{{{1, 2}, *amended}, {{3, 3}, std::string(40, '0')}}));
}

// A squash merge of a branch brings what its own commits added: the tips are listed once; what
// each holds in the files asked about beyond some commits comes from one run, hunk by hunk, the
// names taken as they are written; and where each left a history, from one walk.
TEST_F(GitTest, WhatBranchTipsHoldBeyondACommit) {
  GitRepo repo;
  const std::optional<std::string> start = first_commit_of_two_files(repo, calls);
  ASSERT_TRUE(start);
  repo.run({"checkout", "-q", "-b", "older"});
  std::string text = numbered_lines(8) + "nine\nten\r\n";
  text.replace(text.find("line2\n"), 6, "two\n");
  repo.write("a.py", text);
  repo.write("b.py", "x = 2\n");
  testing::set_env("GIT_COMMITTER_DATE", "2001-02-03T04:05:06+0000");
  repo.commit_all("older");
  testing::unset_env("GIT_COMMITTER_DATE");
  const std::optional<std::string> older = head_commit(repo.path(), calls.next());
  ASSERT_TRUE(older);
  repo.run({"checkout", "-q", "main"});
  // The same tip fetched, the remote's HEAD naming it, and a tag, which is no branch.
  repo.run({"update-ref", "refs/remotes/origin/feature", *older});
  repo.run({"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/feature"});
  repo.run({"tag", "-a", "-m", "v1", "v1", *older});

  Expected<std::vector<BranchTip>> tips = branch_tips(repo.path(), calls.next());
  ASSERT_TRUE(tips) << tips.error().chain();
  ASSERT_EQ(tips->size(), 2u);
  EXPECT_EQ(tips->front().commit, *start);
  EXPECT_EQ(tips->back().commit, *older);
  EXPECT_EQ(tips->back().commit_time, 981173106u);

  // "[b].py" as a pattern would name b.py; a commit that holds nothing more is left out.
  const std::vector<CommitOnBases> commits = {{*start, {*start}}, {*older, {*start}}};
  const std::vector<std::string> files = {"a.py", "[b].py"};
  Expected<std::vector<HunksHeld>> held = hunks_held_beyond(repo.path(), commits, files, calls.next());
  ASSERT_TRUE(held) << held.error().chain();
  ASSERT_EQ(held->size(), 1u);
  EXPECT_EQ(held->front().commit, *older);
  EXPECT_EQ(held->front().files, (HunksByFile{{"a.py", {AddedHunk{2, {"two"}}, AddedHunk{9, {"nine", "ten"}}}}}));
  Expected<std::vector<HunksHeld>> nothing = hunks_held_beyond(repo.path(), commits, {}, calls.next());
  ASSERT_TRUE(nothing) << nothing.error().chain();
  EXPECT_TRUE(nothing->empty());

  // Main takes its third line out after `older` left it; `feature` leaves there too, then takes in
  // main, which has added a line since, and adds one more of its own. Beyond main, `older` holds
  // the third line only because it left before it was taken out: what its own commits added is
  // what it holds beyond where it left. `feature` left main twice: its own lines are those it holds
  // beyond both.
  repo.run({"checkout", "-q", "-b", "feature"});
  std::string feature_text = numbered_lines(8);
  feature_text.replace(feature_text.find("line5\n"), 6, "alpha\n");
  repo.write("a.py", feature_text);
  repo.commit_all("alpha");
  repo.run({"checkout", "-q", "main"});
  std::string main_text = numbered_lines(8);
  main_text.erase(main_text.find("line3\n"), 6);
  main_text += "beta\n";
  repo.write("a.py", main_text);
  repo.commit_all("drop three");
  const std::optional<std::string> now = head_commit(repo.path(), calls.next());
  ASSERT_TRUE(now);
  repo.run({"checkout", "-q", "feature"});
  repo.run({"merge", "-q", "--no-edit", "main"});
  repo.write("a.py", "omega\n" + std::string(repo.read("a.py")));
  repo.commit_all("omega");
  const std::optional<std::string> feature = head_commit(repo.path(), calls.next());
  ASSERT_TRUE(feature);
  repo.run({"checkout", "-q", "main"});

  const std::vector<std::string> branches = {*older, *feature, *now};
  Expected<std::vector<std::vector<std::string>>> left = where_commits_left(repo.path(), *now, branches, calls.next());
  ASSERT_TRUE(left) << left.error().chain();
  std::vector<std::string> feature_left = {*start, *now};
  std::sort(feature_left.begin(), feature_left.end());
  EXPECT_EQ(*left, (std::vector<std::vector<std::string>>{{*start}, feature_left, {}}));
  Expected<std::vector<HunksHeld>> beyond_main = hunks_held_beyond(
      repo.path(), std::vector<CommitOnBases>{{*older, {*now}}, {*feature, {*now}}}, files, calls.next());
  ASSERT_TRUE(beyond_main) << beyond_main.error().chain();
  ASSERT_EQ(beyond_main->size(), 2u);
  EXPECT_EQ(beyond_main->front().files,
            (HunksByFile{{"a.py", {AddedHunk{2, {"two", "line3"}}, AddedHunk{9, {"nine", "ten"}}}}}));
  std::vector<CommitOnBases> own;
  for (std::size_t at = 0; at + 1 < branches.size(); ++at) own.push_back(CommitOnBases{branches[at], (*left)[at]});
  Expected<std::vector<HunksHeld>> added = hunks_held_beyond(repo.path(), own, files, calls.next());
  ASSERT_TRUE(added) << added.error().chain();
  ASSERT_EQ(added->size(), 2u);
  EXPECT_EQ(added->front().files, (HunksByFile{{"a.py", {AddedHunk{2, {"two"}}, AddedHunk{9, {"nine", "ten"}}}}}));
  EXPECT_EQ(added->back().files, (HunksByFile{{"a.py", {AddedHunk{1, {"omega"}}, AddedHunk{5, {"alpha"}}}}}));

  // Names that no command line holds are refused before Git runs.
  const std::vector<std::string> too_many(300, std::string(60, 'n') + ".py");
  Expected<std::vector<HunksHeld>> refused_names = hunks_held_beyond(repo.path(), commits, too_many, calls.next());
  ASSERT_FALSE(refused_names);
  EXPECT_EQ(refused_names.error().chain(), "more than 16384 bytes of file names");

  for (const std::string& refused : {std::string("HEAD"), std::string("--output=x"), start->substr(1)}) {
    const std::vector<CommitOnBases> refused_base = {{*older, {refused}}};
    Expected<std::vector<HunksHeld>> as_base = hunks_held_beyond(repo.path(), refused_base, files, calls.next());
    ASSERT_FALSE(as_base) << refused;
    EXPECT_EQ(as_base.error().chain(), "not a commit id") << refused;
    const std::vector<CommitOnBases> refused_tip = {{refused, {*start}}};
    Expected<std::vector<HunksHeld>> as_tip = hunks_held_beyond(repo.path(), refused_tip, files, calls.next());
    ASSERT_FALSE(as_tip) << refused;
    EXPECT_EQ(as_tip.error().chain(), "not a commit id") << refused;
    const std::vector<std::string> refused_commits = {*older, refused};
    Expected<std::vector<std::vector<std::string>>> from = where_commits_left(repo.path(), refused, branches,
                                                                              calls.next());
    ASSERT_FALSE(from) << refused;
    EXPECT_EQ(from.error().chain(), "not a commit id") << refused;
    Expected<std::vector<std::vector<std::string>>> of = where_commits_left(repo.path(), *now, refused_commits,
                                                                            calls.next());
    ASSERT_FALSE(of) << refused;
    EXPECT_EQ(of.error().chain(), "not a commit id") << refused;
  }
}

TEST_F(GitTest, DiffAgainstHeadTakesChangedLinesAndUntrackedPythonFiles) {
  GitRepo repo;
  repo.write("pkg/a.py", numbered_lines(10));
  repo.write_each({"pkg/b.py", "pkg/c.py"}, numbered_lines(5));
  repo.commit_all("start");

  std::string changed = numbered_lines(10);
  changed.replace(changed.find("line3\nline4\n"), 12, "three\nfour\n");
  repo.write("pkg/a.py", changed + "line11\n");
  std::filesystem::remove(repo / "pkg/b.py");
  repo.write("pkg/c.py", "line1\nline2\nline5\n");  // only deletions
  repo.write_each({"foo.py", "foo.PY", "notes.txt", "sub/bar.pyi", ".py", "Makefile"}, "x\n");

  // Asked from a subdirectory, paths still hang off the top directory.
  Expected<DiffScope> scope = diff_against_head(repo / "pkg", kNothingKept, calls.next());
  ASSERT_TRUE(scope) << scope.error().chain();
  EXPECT_EQ(ranges(*scope, repo / "pkg/a.py"), (std::vector<LineRange>{{3, 4}, {11, 11}}));
  EXPECT_EQ(ranges(*scope, repo / "foo.py"), (std::vector<LineRange>{kWholeFile}));
  EXPECT_EQ(ranges(*scope, repo / "sub/bar.pyi"), (std::vector<LineRange>{kWholeFile}));
  EXPECT_EQ(scope->file_count(), 3u);
}

// What each kind of change leaves in the scope. Renames go through Git's own detection; the
// scope only follows the diff's target paths and hunks. Untracked files count wherever in the
// repository they are, whichever of its directories asks.
TEST_F(GitTest, DiffAgainstHeadScopesEachKindOfChange) {
  struct Case {
    std::string_view name;
    void (*change)(const GitRepo& repo);
    std::vector<std::pair<std::string, std::vector<LineRange>>> expected;
    std::string_view asked_from = "";  // relative to the top directory
  };
  const Case cases[] = {
      {"staged rename with an edit",
       [](const GitRepo& repo) {
         repo.run({"mv", "a.py", "moved.py"});
         repo.write("moved.py", "line1\nline2\nTHREE\nline4\nline5\nline6\nline7\nline8\n");
       },
       {{"moved.py", {{3, 3}}}}},
      {"rename left to the working tree: a deletion and an untracked file",
       [](const GitRepo& repo) { std::filesystem::rename(repo / "a.py", repo / "moved.py"); },
       {{"moved.py", {kWholeFile}}}},
      {"binary files: a source's lines all the same, no other file's; text files' once each",
       [](const GitRepo& repo) {
         repo.write_each({"data.py", "blob.bin"}, std::string("\0\1\2changed\n\0", 12));
         repo.write("a.py", "line1\nline2\nTHREE\nline4\nline5\nline6\nline7\nline8\n");
         repo.write("notes.txt", "one\ntwo\n");
       },
       {{"a.py", {{3, 3}}}, {"data.py", {{1, 2}}}, {"notes.txt", {{2, 2}}}}},
      {"mode change only",
       [](const GitRepo& repo) {
         std::filesystem::permissions(repo / "a.py", std::filesystem::perms::owner_exec,
                                      std::filesystem::perm_options::add);
       },
       {}},
      {"untracked sources in a new directory",
       [](const GitRepo& repo) { repo.write_each({"new/x.py", "new/deeper/y.pyi", "new/z.txt"}, "x\n"); },
       {{"new/deeper/y.pyi", {kWholeFile}}, {"new/x.py", {kWholeFile}}}},
      {"tracked files deleted, one from the index and one from the working tree",
       [](const GitRepo& repo) {
         repo.run({"rm", "-q", "a.py"});
         std::filesystem::remove(repo / "data.py");
       },
       {}},
      {"a file added to the index, then edited, is no untracked file",
       [](const GitRepo& repo) {
         repo.write("staged.py", "one\n");
         repo.run({"add", "staged.py"});
         repo.write("staged.py", "one\ntwo\n");
       },
       {{"staged.py", {{1, 2}}}}},
      {"ignored sources stay out, re-included ones count",
       [](const GitRepo& repo) {
         repo.write(".gitignore", "build/\n*.gen.py\nlogs/*\n!logs/keep.py\n");
         repo.write(".git/info/exclude", "private.py\n");
         repo.write("sub/.gitignore", "local.py\n");
         repo.write_each({"build/x.py", "a.gen.py", "logs/no.py", "logs/keep.py", "private.py", "sub/local.py",
                          "sub/other/local.py", "sub/kept.py"},
                         "x\n");
       },
       {{"logs/keep.py", {kWholeFile}}, {"sub/kept.py", {kWholeFile}}}},
#ifdef _WIN32
      // Windows forbids quotes and tabs in file names.
      {"names with spaces and letters beyond ASCII",
       [](const GitRepo& repo) {
         repo.write("sp ace/caf\xc3\xa9.py", numbered_lines(3));
         repo.commit_all("names");
         repo.write("sp ace/caf\xc3\xa9.py", "line1\nTWO\nline3\n");
         repo.write_each({"\xc3\xb1" "ew f\xc3\xafle.py"}, "x\n");
       },
       {{"sp ace/caf\xc3\xa9.py", {{2, 2}}}, {"\xc3\xb1" "ew f\xc3\xafle.py", {kWholeFile}}}},
#else
      {"names with spaces, quotes, tabs and letters beyond ASCII",
       [](const GitRepo& repo) {
         repo.write("sp ace/caf\xc3\xa9.py", numbered_lines(3));
         repo.commit_all("names");
         repo.write("sp ace/caf\xc3\xa9.py", "line1\nTWO\nline3\n");
         repo.write_each({"\xc3\xb1" "ew f\xc3\xafle.py", "quo\"te.py", "t\tab/x.py"}, "x\n");
       },
       {{"quo\"te.py", {kWholeFile}},
        {"sp ace/caf\xc3\xa9.py", {{2, 2}}},
        {"t\tab/x.py", {kWholeFile}},
        {"\xc3\xb1" "ew f\xc3\xafle.py", {kWholeFile}}}},
#endif
      {"asked from a subdirectory",
       [](const GitRepo& repo) {
         repo.write("pkg/inner.py", "x\n");
         repo.commit_all("pkg");
         repo.write("a.py", "line1\nline2\nTHREE\nline4\nline5\nline6\nline7\nline8\n");
         repo.write_each({"pkg/new.py", "other/new.py", "top.py"}, "x\n");
       },
       {{"a.py", {{3, 3}}}, {"other/new.py", {kWholeFile}}, {"pkg/new.py", {kWholeFile}}, {"top.py", {kWholeFile}}},
       "pkg"},
      {"asked from inside a new directory",
       [](const GitRepo& repo) { repo.write_each({"fresh/sub/x.py", "fresh/y.py"}, "x\n"); },
       {{"fresh/sub/x.py", {kWholeFile}}, {"fresh/y.py", {kWholeFile}}},
       "fresh/sub"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GitRepo repo;
    repo.write("a.py", numbered_lines(8));
    repo.write("data.py", std::string("\0\1\2binary", 9));
    repo.write("blob.bin", std::string("\0\1\2binary", 9));
    repo.write("notes.txt", "one\n");
    repo.commit_all("start");
    // A list of untracked files kept from before the change must not outlive it. Its stamps
    // are trusted at once, so only a change to them can tell.
    UntrackedListings listings(UserGitEnvironment{}, UntrackedListingsOptions{.settle = std::chrono::nanoseconds(0)});
    ASSERT_TRUE(diff_against_head(repo.path(), KeptGitAnswers{&listings, nullptr}, calls.next()));
    wait_past_a_clock_tick();
    c.change(repo);
    const std::string asked_from = c.asked_from.empty() ? repo.path() : repo / c.asked_from;
    for (UntrackedListings* kept : {static_cast<UntrackedListings*>(nullptr), &listings}) {
      SCOPED_TRACE(kept ? "with the kept list" : "without");
      Expected<DiffScope> scope = diff_against_head(asked_from, KeptGitAnswers{kept, nullptr}, calls.next());
      ASSERT_TRUE(scope) << scope.error().chain();
      for (const auto& [path, expected] : c.expected) EXPECT_EQ(ranges(*scope, repo / path), expected) << path;
      EXPECT_EQ(scope->file_count(), c.expected.size());
    }
  }
}

// Changes that leave every directory's entries as they were: the list kept from before must
// still give way to what Git lists now.
TEST_F(GitTest, KeptUntrackedListGivesWayToChangedIgnoreFilesIndexAndConfiguration) {
  struct Case {
    std::string_view name;
    void (*arrange)(const GitRepo& repo, const TempDir& elsewhere);
    void (*change)(const GitRepo& repo, const TempDir& elsewhere);
    std::vector<LineRange> new_after;  // untracked: the whole file
  };
  const Case cases[] = {
      {".gitignore rewritten in place",
       [](const GitRepo& repo, const TempDir&) { repo.write(".gitignore", "new.py\n"); },
       [](const GitRepo& repo, const TempDir&) { repo.write(".gitignore", "other.py\n"); },
       {kWholeFile}},
      {"info/exclude rewritten",
       [](const GitRepo& repo, const TempDir&) { repo.write(".git/info/exclude", "new.py\n"); },
       [](const GitRepo& repo, const TempDir&) { repo.write(".git/info/exclude", ""); },
       {kWholeFile}},
      {"an excludes file configured",
       [](const GitRepo&, const TempDir& elsewhere) { elsewhere.write("ignore", "new.py\n"); },
       [](const GitRepo& repo, const TempDir& elsewhere) {
         repo.run({"config", "core.excludesFile", elsewhere / "ignore"});
       },
       {}},
      {"the configured excludes file rewritten",
       [](const GitRepo& repo, const TempDir& elsewhere) {
         elsewhere.write("ignore", "new.py\n");
         repo.run({"config", "core.excludesFile", elsewhere / "ignore"});
       },
       [](const GitRepo&, const TempDir& elsewhere) { elsewhere.write("ignore", "other.py\n"); },
       {kWholeFile}},
      {"ignore patterns made to match regardless of case",
       [](const GitRepo& repo, const TempDir&) {
         repo.write(".gitignore", "NEW.py\n");
         repo.run({"config", "core.ignoreCase", "false"});
       },
       [](const GitRepo& repo, const TempDir&) {
         repo.run({"config", "core.ignoreCase", "true"});
       },
       {}},
      // Then it is an added file of the diff, changed on its one line.
      {"the file added to the index",
       [](const GitRepo&, const TempDir&) {},
       [](const GitRepo& repo, const TempDir&) {
         repo.run({"add", "new.py"});
       },
       {{1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GitRepo repo;
    TempDir elsewhere;
    repo.write("tracked.py", "x\n");
    repo.commit_all("start");
    repo.write("new.py", "x\n");
    c.arrange(repo, elsewhere);
    UntrackedListings listings(UserGitEnvironment{}, UntrackedListingsOptions{.settle = std::chrono::nanoseconds(0)});
    ASSERT_TRUE(diff_against_head(repo.path(), KeptGitAnswers{&listings, nullptr}, calls.next()));
    // Asked again with nothing changed, the kept list serves.
    ASSERT_TRUE(diff_against_head(repo.path(), KeptGitAnswers{&listings, nullptr}, calls.next()));
    EXPECT_EQ(listings.reused(), 1u);
    wait_past_a_clock_tick();
    c.change(repo, elsewhere);
    Expected<DiffScope> scope = diff_against_head(repo.path(), KeptGitAnswers{&listings, nullptr}, calls.next());
    ASSERT_TRUE(scope) << scope.error().chain();
    EXPECT_EQ(ranges(*scope, repo / "new.py"), c.new_after);
    EXPECT_EQ(listings.reused(), 1u);
  }
}

// Kept where Git read the repository whose files are compared; where the scanned folder's
// ".git" is no repository to Git (an empty folder), Git reads the one above, and its answer is
// asked every time.
TEST_F(GitTest, KeptConfigurationOnlyWhereGitFoundTheRepositoryCompared) {
  UserConfigurationFile user_file;
  const UserGitEnvironment environment{.config_global = user_file.path(), .config_nosystem = "1"};
  GitRepo repo;
  repo.write("sub/a.py", "x = 1\n");
  repo.commit_all("start");
  std::filesystem::create_directories(repo / "sub/.git");

  KeptConfigurations at_top(environment);
  for (int scan = 0; scan < 2; ++scan) {
    ASSERT_TRUE(diff_against_head(repo.path(), KeptGitAnswers{nullptr, &at_top}, calls.next()));
  }
  EXPECT_EQ(at_top.reused(), 1u);

  KeptConfigurations below(environment);
  for (int scan = 0; scan < 2; ++scan) {
    ASSERT_TRUE(diff_against_head(repo / "sub", KeptGitAnswers{nullptr, &below}, calls.next()));
  }
  EXPECT_EQ(below.reused(), 0u);
}

// The repository's own configuration could run programs or change the text we parse; none
// of it may take effect.
TEST_F(GitTest, RepositoryConfigurationCannotRunProgramsOrChangeTheDiff) {
  GitRepo repo;
  std::string marker = repo / "ran";
  repo.write("hook.sh", "#!/bin/sh\necho \"$0\" >> '" + marker + "'\nexit 1\n");
  std::filesystem::permissions(repo / "hook.sh", std::filesystem::perms::owner_all);
  repo.write(".gitattributes", "*.py diff=conv filter=conv.x\n");
  // Under a directory named "b", so that a missing "b/" prefix shows.
  std::string cafe = "b/caf\xc3\xa9.py";
  repo.write(cafe, numbered_lines(20));
  repo.commit_all("start");
  for (auto [key, value] : {std::pair{"diff.external", repo / "hook.sh"},
                            {"diff.conv.textconv", repo / "hook.sh"},
                            {"core.fsmonitor", repo / "hook.sh"},
                            {"filter.conv.x.clean", repo / "hook.sh"},
                            {"filter.conv.x.process", repo / "hook.sh"},
                            {"filter.conv.x.required", std::string("true")},
                            {"diff.noprefix", std::string("true")},
                            {"color.ui", std::string("always")},
                            {"diff.interHunkContext", std::string("10")},
                            {"core.quotePath", std::string("true")}}) {
    repo.run({"config", key, value});
  }

  std::string changed = numbered_lines(20);
  changed.replace(changed.find("line2\n"), 6, "two\n");
  changed.replace(changed.find("line9\n"), 6, "nine\n");
  repo.write(cafe, changed);

  Expected<DiffScope> scope = diff_against_head(repo.path(), kNothingKept, calls.next());
  ASSERT_TRUE(scope) << scope.error().chain();
  EXPECT_EQ(ranges(*scope, repo / cafe), (std::vector<LineRange>{{2, 2}, {9, 9}}));
  EXPECT_FALSE(std::filesystem::exists(marker));
}

// Programs the repository names in ways the options on the command line cannot reach: hooks
// run when Git writes its index back, a filter name holding "=", a filter from an included
// file, and a submodule with a filter and a hook of its own.
TEST_F(GitTest, NoProgramOfTheRepositoryRunsThroughHooksIncludesOrSubmodules) {
  RAVLET_POSIX_ONLY("its hooks are shell scripts");
  auto write_marker_script = [](const GitRepo& repo, const std::string& relative, const std::string& marker) {
    repo.write(relative, "#!/bin/sh\necho \"$0\" >> '" + marker + "'\ncat\n");
    std::filesystem::permissions(repo / relative, std::filesystem::perms::owner_all);
  };
  // Tracked files rewritten with a new size, so Git must read them again (through any filter)
  // and write a refreshed index.
  auto change_tracked_files = [](const GitRepo& repo) {
    repo.write("a.py", "x = 2\ny = 3\n");
    repo.write("notes.md", "changed text\n");
  };
  struct Case {
    std::string_view name;
    void (*arrange)(const GitRepo& repo, const std::string& script);
  };
  const Case cases[] = {
      {"post-index-change hook in .git/hooks",
       [](const GitRepo& repo, const std::string& script) {
         std::filesystem::copy_file(script, repo / ".git/hooks/post-index-change");
       }},
      {"hook directory named by core.hooksPath",
       [](const GitRepo& repo, const std::string& script) {
         std::filesystem::create_directories(repo / "my-hooks");
         std::filesystem::copy_file(script, repo / "my-hooks/post-index-change");
         repo.run({"config", "core.hooksPath", repo / "my-hooks"});
       }},
      {"filter whose name holds '='",
       [](const GitRepo& repo, const std::string& script) {
         repo.write(".gitattributes", "*.md filter=x=y\n*.py filter=x=y\n");
         repo.run({"config", "filter.x=y.clean", script});
         repo.run({"config", "filter.x=y.process", script});
       }},
      // It makes `git config` read that file alone, where the diff reads the usual ones.
      {"filter hidden by the user's GIT_CONFIG",
       [](const GitRepo& repo, const std::string& script) {
         repo.write(".gitattributes", "*.md filter=hid\n*.py filter=hid\n");
         repo.run({"config", "filter.hid.clean", script});
         repo.write("elsewhere.config", "");
         testing::set_env("GIT_CONFIG", repo / "elsewhere.config");
       }},
      {"filter from an included file",
       [](const GitRepo& repo, const std::string& script) {
         repo.write(".gitattributes", "*.md filter=inc\n*.py filter=inc\n");
         repo.write("extra.config", "[filter \"inc\"]\n\tclean = " + script + "\n");
         repo.run({"config", "include.path", repo / "extra.config"});
       }},
      {"submodule with a filter and a hook of its own",
       [](const GitRepo& repo, const std::string& script) {
         std::string origin = repo / "origin";
         std::filesystem::create_directories(origin);
         testing::git(origin, {"-c", "init.defaultBranch=main", "init", "-q"});
         repo.write("origin/.gitattributes", "*.txt filter=own\n");
         repo.write("origin/data.txt", "one\n");
         testing::git(origin, {"add", "-A"});
         testing::git(origin, {"commit", "-q", "-m", "sub"});
         repo.run({"-c", "protocol.file.allow=always", "submodule", "add", "-q", origin, "sub"});
         repo.run({"commit", "-q", "-m", "with sub"});
         std::string sub = repo / "sub";
         testing::git(sub, {"config", "filter.own.clean", script});
         std::filesystem::create_directories(repo / "sub-hooks");
         std::filesystem::copy_file(script, repo / "sub-hooks/post-index-change");
         testing::git(sub, {"config", "core.hooksPath", repo / "sub-hooks"});
         repo.write("sub/data.txt", "one\ntwo\n");
       }},
  };
  UserConfigurationFile user_file;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GitRepo repo;
    std::string marker = repo / "ran";
    repo.write_each({"a.py", "notes.md"}, "x = 1\n");
    repo.commit_all("start");
    write_marker_script(repo, "attack.sh", marker);
    // A configuration kept from before the repository named its programs must give way.
    KeptConfigurations configurations(UserGitEnvironment{.config_global = user_file.path(), .config_nosystem = "1"});
    ASSERT_TRUE(diff_against_head(repo.path(), KeptGitAnswers{nullptr, &configurations}, calls.next()));
    c.arrange(repo, repo / "attack.sh");
    change_tracked_files(repo);
    // Asked from a subdirectory as well: the configuration is looked up from there.
    std::filesystem::create_directories(repo / "deep/er");

    for (const std::string& asked_from : {repo.path(), repo / "deep/er"}) {
      Expected<DiffScope> scope = diff_against_head(asked_from, KeptGitAnswers{nullptr, &configurations}, calls.next());
      ASSERT_TRUE(scope) << scope.error().chain();
      EXPECT_EQ(ranges(*scope, repo / "a.py"), (std::vector<LineRange>{{1, 2}}));
      Expected<GitChanges> changes = changed_files_for_tests(asked_from, std::nullopt, false, calls.next());
      ASSERT_TRUE(changes) << changes.error().chain();
      EXPECT_FALSE(std::filesystem::exists(marker));
    }
    testing::unset_env("GIT_CONFIG");
  }
}

// Where the filters a run could start cannot all be told, or are too many to switch off, no run
// that reads the working tree starts: the query fails as any failure of the runner does.
TEST_F(GitTest, QueriesFailWhereTheFiltersCannotAllBeToldOrSwitchedOff) {
  struct Case {
    std::string_view name;
    void (*arrange)(const GitRepo& repo);
    std::string_view cause;
  };
  const Case cases[] = {
      {"a configuration that lists past the bound",
       [](const GitRepo& repo) {
         std::string settings = "[big]\n";
         for (int i = 0; i < 1000; ++i) settings += "\tkey = " + std::string(1000, 'v') + "\n";
         repo.write("big.config", settings);
         for (int i = 0; i < 17; ++i) repo.run({"config", "--add", "include.path", repo / "big.config"});
       },
       "reading the output of git: input exceeds the limit of 16 MiB (16777216 bytes)"},
      {"more filter drivers than any repository uses",
       [](const GitRepo& repo) {
         std::string drivers;
         for (int i = 0; i <= 1000; ++i) drivers += "[filter \"d" + std::to_string(i) + "\"]\n\tclean = x\n";
         repo.write("drivers.config", drivers);
         repo.run({"config", "include.path", repo / "drivers.config"});
       },
       "more than 1000 filter drivers to switch off"},
      {"a filter driver named in bytes that are not UTF-8",
       [](const GitRepo& repo) {
         repo.write(".gitattributes", "*.py filter=\xff\n");
         // Written as Git reads it, where a back slash would start an escape.
         std::string script = repo / "mark.sh";
         std::replace(script.begin(), script.end(), '\\', '/');
         repo.write("latin.config", "[filter \"\xff\"]\n\tclean = " + script + "\n");
         repo.run({"config", "include.path", repo / "latin.config"});
       },
       "a filter driver named in bytes that are not UTF-8 cannot be switched off"},
  };
  UserConfigurationFile user_file;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GitRepo repo;
    const std::string marker = repo / "ran";
    repo.write("mark.sh", "#!/bin/sh\necho \"$0\" >> '" + marker + "'\ncat\n");
    std::filesystem::permissions(repo / "mark.sh", std::filesystem::perms::owner_all);
    repo.write(".gitattributes", "*.py filter=evil\n");
    repo.write("a.py", "x = 1\n");
    repo.commit_all("start");
    repo.run({"config", "filter.evil.clean", repo / "mark.sh"});
    repo.write("a.py", "x = 2\ny = 3\n");
    // Kept from before the configuration grew: it must give way to the failure.
    KeptConfigurations configurations(UserGitEnvironment{.config_global = user_file.path(), .config_nosystem = "1"});
    ASSERT_TRUE(diff_against_head(repo.path(), KeptGitAnswers{nullptr, &configurations}, calls.next()));
    c.arrange(repo);

    const std::string failure = "failed to run `git` (is it installed and on PATH?): " + std::string(c.cause);
    for (KeptConfigurations* kept : {static_cast<KeptConfigurations*>(nullptr), &configurations}) {
      Expected<DiffScope> scope = diff_against_head(repo.path(), KeptGitAnswers{nullptr, kept}, calls.next());
      ASSERT_FALSE(scope);
      EXPECT_EQ(scope.error().chain(), failure);
    }
    Expected<GitChanges> changes = changed_files_for_tests(repo.path(), std::nullopt, false, calls.next());
    ASSERT_FALSE(changes);
    EXPECT_EQ(changes.error().chain(), failure);
    EXPECT_FALSE(std::filesystem::exists(marker));
  }
}

// What a booking asks of the commits: HEAD with its branch from one run, whether one commit has
// another, and which of several no other has. A ledger's commit ids come from a file in the
// repository: only full object ids reach Git.
TEST_F(GitTest, CommitsAndTheirAncestry) {
  GitRepo repo;
  repo.write("a.py", "x = 1\n");
  repo.commit_all("start");
  const std::string start = *head_commit(repo.path(), calls.next());
  repo.run({"checkout", "-q", "-b", "feature"});
  repo.write("a.py", "x = 2\n");
  repo.commit_all("feature");
  const std::string feature = *head_commit(repo.path(), calls.next());
  repo.run({"checkout", "-q", "main"});
  repo.write("b.py", "y = 1\n");
  repo.commit_all("main");
  const std::string main = *head_commit(repo.path(), calls.next());

  const CheckedOut on_main = checked_out(repo.path(), calls.next());
  EXPECT_EQ(on_main.branch, "main");
  EXPECT_EQ(on_main.commit, main);

  EXPECT_EQ(is_ancestor_commit(repo.path(), start, feature, calls.next()).value(), true);
  EXPECT_EQ(is_ancestor_commit(repo.path(), feature, main, calls.next()).value(), false);
  EXPECT_EQ(is_ancestor_commit(repo.path(), main, main, calls.next()).value(), true);
  EXPECT_FALSE(is_ancestor_commit(repo.path(), "HEAD", main, calls.next()));
  EXPECT_FALSE(is_ancestor_commit(repo.path(), std::string(40, 'a'), main, calls.next()));

  const std::vector<std::string> commits = {start, feature, main};
  std::vector<std::string> nearest = independent_commits(repo.path(), commits, calls.next()).value();
  std::sort(nearest.begin(), nearest.end());
  std::vector<std::string> tips = {feature, main};
  std::sort(tips.begin(), tips.end());
  EXPECT_EQ(nearest, tips);

  repo.run({"checkout", "-q", "--detach"});
  const CheckedOut detached = checked_out(repo.path(), calls.next());
  EXPECT_EQ(detached.branch, std::nullopt);
  EXPECT_EQ(detached.commit, main);
}

// A name spelled with U+FFFD for its invalid bytes would name no file there is.
TEST_F(GitTest, UntrackedFilesWithInvalidUtf8NamesKeepTheirBytes) {
  RAVLET_POSIX_ONLY("a file name that is not UTF-8 cannot exist on Windows");
  GitRepo repo;
  repo.write("ok.py", "");
  repo.write("bad\xff.py", "");
  Expected<std::vector<std::string>> untracked = untracked_files(repo.path(), calls.next());
  ASSERT_TRUE(untracked) << untracked.error().chain();
  EXPECT_EQ(*untracked, (std::vector<std::string>{"bad\xff.py", "ok.py"}));
}

// What Git's status marks untracked: neither in the index nor ignored, a nested repository as one
// entry, nothing inside a submodule.
TEST_F(GitTest, UntrackedFilesAreThoseNeitherIndexedNorIgnored) {
  GitRepo origin;
  origin.write("data.txt", "x\n");
  origin.commit_all("origin");
  GitRepo repo;
  repo.write(".gitignore", "build/\n*.log\n!keep.log\nignored/*\n!ignored/ok.py\n");
  repo.write_each({"build/tracked.py", "unindexed.py", "replaced"}, "x\n");
  repo.run({"add", "-A"});
  repo.run({"add", "-f", "build/tracked.py"});
#ifndef _WIN32
  // The cross-built git.exe lacks `submodule`, a shell script in Git's sources.
  repo.run({"-c", "protocol.file.allow=always", "submodule", "add", "-q", origin.path(), "sub"});
#endif
  repo.run({"commit", "-q", "-m", "start"});

  repo.write_each({"build/new.py", "a.log", "keep.log", "ignored/ok.py", "ignored/no.py", "src/x/new.py",
                   "sp ace.py", "excluded.py", "sub/inside.py", "intent.py", "nested/n.py"},
                  "x\n");
  repo.write(".git/info/exclude", "excluded.py\n");
  testing::git(repo / "nested", {"init", "-q"});
  repo.run({"add", "-N", "intent.py"});
  repo.run({"rm", "-q", "--cached", "unindexed.py"});
  std::filesystem::remove(repo / "replaced");
  repo.write("replaced/z.py", "x\n");

  Expected<std::vector<std::string>> untracked = untracked_files(repo.path(), calls.next());
  ASSERT_TRUE(untracked) << untracked.error().chain();
  std::sort(untracked->begin(), untracked->end());
  std::vector<std::string> expected = {"ignored/ok.py", "keep.log",     "nested/",     "replaced/z.py",
                                       "sp ace.py",     "src/x/new.py", "unindexed.py"};
#ifdef _WIN32
  // Without the submodule, sub/ is a plain folder.
  expected.insert(expected.begin() + 6, "sub/inside.py");
#endif
  EXPECT_EQ(*untracked, expected);
}

TEST_F(GitTest, ChangedFilesOfTheWorkingTree) {
  GitRepo repo;
  repo.write_each({"kept.py", "edited.py", "removed.py"}, "x\n");
  repo.commit_all("start");
  repo.write("edited.py", "y\n");
  std::filesystem::remove(repo / "removed.py");
  repo.write_each({"foo.py", "foo.PY", "notes.txt", "bar.pyi", "a/b.py", "a/b/c.py"}, "x\n");
  Expected<GitChanges> changes = changed_files_for_tests(repo.path(), std::nullopt, false, calls.next());
  ASSERT_TRUE(changes) << changes.error().chain();
  EXPECT_EQ(changes->top, repo.path());
  // Component by component: a/b/c.py comes before a/b.py.
  std::vector<std::string> expected = {repo / "a/b/c.py", repo / "a/b.py",    repo / "bar.pyi",   repo / "edited.py",
                                       repo / "foo.PY",   repo / "foo.py",    repo / "notes.txt", repo / "removed.py"};
#ifdef _WIN32
  // Names that differ only in case are one file there.
  std::erase(expected, repo / "foo.PY");
#endif
  EXPECT_EQ(changes->changed, expected);
  EXPECT_EQ(changes->deleted, (std::vector<std::string>{repo / "removed.py"}));
}

TEST_F(GitTest, ChangedFilesSinceABaseAddTheWorkingTree) {
  GitRepo repo;
  repo.write_each({"both.py", "old.py"}, "x\n");
  repo.commit_all("start");
  repo.run({"branch", "base"});
  repo.write_each({"both.py", "committed.py"}, "y\n");
  std::filesystem::remove(repo / "old.py");
  repo.commit_all("work");
  repo.write("both.py", "z\n");
  repo.write("untracked.txt", "z\n");

  Expected<GitChanges> changes = changed_files_for_tests(repo / ".", "base", false, calls.next());
  ASSERT_TRUE(changes) << changes.error().chain();
  EXPECT_EQ(changes->changed, (std::vector<std::string>{repo / "both.py", repo / "committed.py", repo / "old.py",
                                                         repo / "untracked.txt"}));
  EXPECT_EQ(changes->deleted, (std::vector<std::string>{repo / "old.py"}));
}

TEST_F(GitTest, StagedChangesWinOverABaseAndLeaveUntrackedFilesOut) {
  GitRepo repo;
  repo.write_each({"staged.py", "removed.py", "unstaged.py"}, "x\n");
  repo.commit_all("start");
  repo.write_each({"staged.py", "unstaged.py", "untracked.py"}, "y\n");
  repo.run({"add", "staged.py"});
  repo.run({"rm", "-q", "removed.py"});

  // The base would be rejected if it were looked at.
  Expected<GitChanges> changes = changed_files_for_tests(repo.path(), "--output=/tmp/x", true, calls.next());
  ASSERT_TRUE(changes) << changes.error().chain();
  EXPECT_EQ(changes->changed, (std::vector<std::string>{repo / "removed.py", repo / "staged.py"}));
  EXPECT_EQ(changes->deleted, (std::vector<std::string>{repo / "removed.py"}));
}

// Checked before any `git` runs, so even outside a repository the revision is the error.
TEST_F(GitTest, BaseRevisionsThatCouldActAsOptionsAreRejected) {
  TempDir dir;
  for (std::string_view base : {"", "-", "--output=/tmp/owned", "-p", "main branch", "main\tx", "main\n",
                                "a\x01" "b", "a\x7f", "a\xc2\x85" "b", "a\xc2\xa0" "b", "a\xe3\x80\x80" "b",
                                "bad\xff"}) {
    Expected<GitChanges> changes = changed_files_for_tests(dir.path(), base, false, calls.next());
    ASSERT_FALSE(changes) << base;
    EXPECT_EQ(changes.error().chain(),
              "invalid revision '" + std::string(base) + "': must be a git ref without options");
  }
  Expected<GitChanges> accepted = changed_files_for_tests(dir.path(), "origin/main~2", false, calls.next());
  ASSERT_FALSE(accepted);
  EXPECT_EQ(accepted.error().chain(), kNotARepository);
}

TEST_F(GitTest, UnknownBaseNamesTheRangeArgument) {
  GitRepo repo;
  repo.write("a.py", "x\n");
  repo.commit_all("start");
  Expected<GitChanges> changes = changed_files_for_tests(repo.path(), "origin/main", false, calls.next());
  ASSERT_FALSE(changes);
  EXPECT_TRUE(changes.error().chain().starts_with("`git diff --name-only -z origin/main...HEAD` failed: fatal: "))
      << changes.error().chain();
}

TEST_F(GitTest, RunnerReportsExitStatusAndOutput) {
  RAVLET_POSIX_ONLY("it runs sh and signals; ChildProcessTest covers exit codes on Windows");
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    std::uint32_t status;
    std::string_view out, err;
  } cases[] = {
      {{"-c", "printf out; printf err >&2"}, 0, "out", "err"},
      {{"-c", "exit 3"}, 3, "", ""},
      {{"-c", "kill -KILL $$"}, 128 + 9, "", ""},
  };
  for (const Case& c : cases) {
    Expected<GitOutput> output = run_git_with_timeout(GitCommand{"sh", c.args}, dir.path(), calls.next());
    ASSERT_TRUE(output) << output.error().chain();
    EXPECT_EQ(output->status, c.status);
    EXPECT_EQ(output->stdout_bytes, c.out);
    EXPECT_EQ(output->stderr_bytes, c.err);
  }
}

TEST_F(GitTest, RunnerKillsAChildThatOutlastsTheLimit) {
  TempDir dir;
  for (auto [limit, text] : {std::pair{std::chrono::milliseconds(100), "`git` exceeded 100ms"},
                             std::pair{std::chrono::milliseconds(1000), "`git` exceeded 1s"}}) {
    GitTimeBudget limited(limit);
    Expected<GitOutput> output =
        run_git_with_timeout(GitCommand{RAVLET_TEST_CHILD, {"sleep", "30000"}}, dir.path(), limited);
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error().chain(), text);
  }
}

// A hung Git costs a call one time limit, however many runs it then asks for; the call's own
// work between runs costs none of it. Nothing here hangs on how soon a child starts: the pause is
// measured between runs that start no child, and the hung run is ended by the limit alone.
TEST_F(GitTest, RunsOfOneCallShareItsTime) {
  GitTimeBudget paused(std::chrono::milliseconds(1000));
  { GitTimeBudget::Run first = paused.start_run(); }
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  {
    GitTimeBudget::Run after_a_pause = paused.start_run();
    EXPECT_GT(after_a_pause.left(), std::chrono::milliseconds(500));
  }

  TempDir dir;
  GitTimeBudget call(std::chrono::milliseconds(1000));
  Expected<GitOutput> hung = run_git_with_timeout(GitCommand{RAVLET_TEST_CHILD, {"sleep", "30000"}}, dir.path(), call);
  ASSERT_FALSE(hung);
  EXPECT_EQ(hung.error().chain(), "`git` exceeded 1s");
  Expected<GitOutput> next =
      run_git_with_timeout(GitCommand{RAVLET_TEST_CHILD, {"record", dir / "next", "ran"}}, dir.path(), call);
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error().chain(), "`git` exceeded 1s");
  EXPECT_FALSE(std::filesystem::exists(dir / "next"));
}

// A Git that hung is there: the query says its time ran out, not that Git may be missing.
TEST_F(GitTest, AQueryPastItsTimeSaysSo) {
  TempDir dir;
  GitTimeBudget call(std::chrono::milliseconds(100));
  ASSERT_FALSE(run_git_with_timeout(GitCommand{RAVLET_TEST_CHILD, {"sleep", "30000"}}, dir.path(), call));
  Expected<std::string> top = git_toplevel(dir.path(), call);
  ASSERT_FALSE(top);
  EXPECT_EQ(top.error().chain(), "failed to run `git` (it ran out of time): `git` exceeded 100ms");
}

// Runs `body` with a search path on which no `git` can be found.
template <typename Body>
void without_git_on_path(Body body) {
  std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  TempDir empty;
  testing::set_env("PATH", empty.path());
  body();
  testing::set_env("PATH", saved);
}

TEST_F(GitTest, MissingGitIsAStartFailure) {
  RAVLET_POSIX_ONLY("POSIX error texts; diff-git-missing has the Windows form");
  TempDir dir;
  without_git_on_path([&] {
    Expected<std::string> top = git_toplevel(dir.path(), calls.next());
    ASSERT_FALSE(top);
    constexpr std::string_view kStartFailure =
        "failed to run `git` (is it installed and on PATH?): No such file or directory (os error 2)";
    EXPECT_EQ(top.error().chain(), kStartFailure);
    EXPECT_EQ(checked_out(dir.path(), calls.next()), CheckedOut{});
    Expected<DiffScope> scope = diff_against_head(dir.path(), kNothingKept, calls.next());
    ASSERT_FALSE(scope);
    EXPECT_EQ(scope.error().chain(), kStartFailure);
    Expected<GitChanges> changes = changed_files_for_tests(dir.path(), "main", false, calls.next());
    ASSERT_FALSE(changes);
    EXPECT_EQ(changes.error().chain(), kStartFailure);
  });
}

}  // namespace
}  // namespace ravlet
