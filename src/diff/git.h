#pragma once
// Everything we learn about a working tree comes from running `git`. The repository is not
// trusted: its configuration must not start programs or change the output we parse, and no
// caller text ever reaches `git` as an option.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diff/checked_out.h"
#include "diff/git_time_budget.h"
#include "diff/kept_git_answers.h"
#include "diff/scope.h"
#include "util/error.h"

namespace ravlet {

struct GitCommand {
  std::string program = "git";
  std::vector<std::string> args;
  // Configuration set for this run only, as (key, value); a key is taken whole, whatever it holds.
  std::vector<std::pair<std::string, std::string>> config = {};
  // Environment variables set for this run only.
  std::vector<std::pair<std::string, std::string>> env = {};
  // What Git reads on its standard input; none when empty.
  std::string input = {};
};

// One finished run.
struct GitOutput {
  std::uint32_t status = 0;  // exit code; 128 + the signal number when a signal ended it
  std::string stdout_bytes;
  std::string stderr_bytes;
};

struct GitChanges {
  std::string top;
  // Absolute: `top` joined with each path Git reported, in path order, each once.
  std::vector<std::string> changed;
  std::vector<std::string> deleted;
};

// Every query below takes the time budget of the command or tool call that asks: its runs, and
// those of every other query of the call, take their time from it.

// Runs the command in `directory` with no input; the child is killed when it outlasts what is
// left of `time` ("`git` exceeded 30s", the budget's limit).
Expected<GitOutput> run_git_with_timeout(const GitCommand& command, std::string_view directory, GitTimeBudget& time);

// Standard output of `git <args>`, read as UTF-8 with invalid bytes replaced. Errors:
// "failed to run `git` (is it installed and on PATH?)" over a start failure, "failed to run `git`
// (it ran out of time)" over a time-out,
// "`git {args}` failed: {stderr}" on a non-zero exit. A run that reads the working tree first
// lists the configuration to switch off its filters, and fails where that cannot be done.
Expected<std::string> run_git(std::span<const std::string_view> args, std::string_view directory,
                              GitTimeBudget& time);

// The repository's top directory as Git prints it, in the platform's spelling.
Expected<std::string> git_toplevel(std::string_view directory, GitTimeBudget& time);

// The branch HEAD names, nothing on a detached HEAD; both nothing on any failure and before the
// first commit.
CheckedOut checked_out(std::string_view directory, GitTimeBudget& time);

// Untracked files as Git reports them: relative to the top directory, "/" separated. Paths from
// Git, here and below, keep the bytes Git wrote, UTF-8 or not.
Expected<std::vector<std::string>> untracked_files(std::string_view directory, GitTimeBudget& time);

// Every line the working tree changed against HEAD, untracked Python files as whole files,
// keyed by paths under the top directory. A source's lines are read as text whatever the
// repository calls the file. The untracked files and the configuration that names the filters
// to switch off come from `kept` where it keeps them.
Expected<DiffScope> diff_against_head(std::string_view directory, KeptGitAnswers kept, GitTimeBudget& time);
// Git's configuration as the runs in `top` that read the working tree apply it (`git config
// --null --list`): listed once for all of a call's such queries there.
Expected<std::string> working_tree_configuration(std::string_view top, KeptGitAnswers kept, GitTimeBudget& time);
// The same as `diff_against_head` in `top` against `commit`, which must be a full object id
// (`is_object_id`); anything else is refused before Git runs. The filters to switch off are those
// `configuration` names.
Expected<DiffScope> diff_against_commit(std::string_view top, std::string_view commit,
                                        const Expected<std::string>& configuration, KeptGitAnswers kept,
                                        GitTimeBudget& time);

// Whether `text` is a full object id as Git prints one: 40 or 64 lowercase hexadecimal digits.
bool is_object_id(std::string_view text);

// The commit HEAD names; nothing on any failure, and before the first commit.
std::optional<std::string> head_commit(std::string_view directory, GitTimeBudget& time);

// Whether the commit `ancestor` is `commit` or one of its ancestors. Both must be full object ids
// (`is_object_id`); a commit the repository no longer has is an error.
Expected<bool> is_ancestor_commit(std::string_view directory, std::string_view ancestor, std::string_view commit,
                                  GitTimeBudget& time);

// Of `commits` (full object ids), those that are no ancestor of another of them, in Git's order.
Expected<std::vector<std::string>> independent_commits(std::string_view directory,
                                                       std::span<const std::string> commits, GitTimeBudget& time);

// Whom Git would name in a commit made now in `directory`, as its configuration and environment
// resolve them: "Name <email>" of the author and of the committer, without a date. Fails where Git
// knows no identity, as a commit there would.
struct CommitIdentity {
  std::string author;
  std::string committer;
  friend bool operator==(const CommitIdentity&, const CommitIdentity&) = default;
};
Expected<CommitIdentity> new_commit_identity(std::string_view directory, GitTimeBudget& time);

// A commit HEAD has that an earlier commit has not, or one beside them.
struct CommitSince {
  std::string id;
  // "Name <email>" as the commit records them, with no name map applied.
  CommitIdentity made_by;
  // When it was committed, seconds since 1970: an amend, a rebase or a cherry-pick commits anew,
  // while the author's date stays that of the first writing.
  std::uint64_t commit_time = 0;
};

// The commits HEAD has that `since` (a full object id) has not, newest first; none when HEAD is
// `since`.
Expected<std::vector<CommitSince>> commits_since(std::string_view directory, std::string_view since,
                                                 GitTimeBudget& time);

// The lines one hunk of a patch added, one after another in the new file from `first` (counted
// from 1), each without its line end.
struct AddedHunk {
  std::uint64_t first = 0;
  std::vector<std::string> lines;
  friend bool operator==(const AddedHunk&, const AddedHunk&) = default;
};
// Hunks by the file's path relative to the top, "/" between names.
using HunksByFile = std::vector<std::pair<std::string, std::vector<AddedHunk>>>;

// A commit, and the hunks it added to each file against its first parent (all of a file's lines
// where it has no parent), read as text without text conversions.
struct CommitWithLines {
  CommitSince commit;
  HunksByFile added;
};

// The commits that a ref or a reflog names and neither HEAD nor `since` (a full object id) has,
// committed at or after `after` (seconds since 1970), merges left out, newest first, that changed
// one of `files` (paths relative to the top), with what they added there: work that did not come
// to HEAD as commits, as a squash merge leaves it. The walk stops at commits older than `after`,
// so history beside HEAD from before then costs nothing. At most `most` + 1, which tells there are
// more than `most`. Names longer than a command line holds in all fail.
Expected<std::vector<CommitWithLines>> commits_beside_head(std::string_view top, std::string_view since,
                                                           std::uint64_t after, std::span<const std::string> files,
                                                           std::size_t most, GitTimeBudget& time);
// The commits HEAD has that `since` (a full object id) has not that changed one of `files`, newest
// first, at most `most` + 1, with what each added there: a merge what it brought against its first
// parent. The lines are told apart as blame tells them.
Expected<std::vector<CommitWithLines>> commits_since_with_lines(std::string_view top, std::string_view since,
                                                                std::span<const std::string> files, std::size_t most,
                                                                GitTimeBudget& time);

// The tip of a local or remote-tracking branch, and when it was committed (seconds since 1970).
struct BranchTip {
  std::string commit;
  std::uint64_t commit_time = 0;
};

// The tips of the local and remote-tracking branches, newest first, each commit once; a symbolic
// ref, and a branch that names no commit, left out.
Expected<std::vector<BranchTip>> branch_tips(std::string_view directory, GitTimeBudget& time);

// What a commit holds that others have not: the hunks that the diff from each of them to it added
// alike, by the file's path relative to the top.
struct HunksHeld {
  std::string commit;
  HunksByFile files;
};

// A commit, and the commits it is compared with.
struct CommitOnBases {
  std::string commit;
  std::vector<std::string> bases;
};

// What each commit of `commits` holds in `files` (paths relative to the top) that none of its
// bases holds: the lines each diff from a base to it added at the same place, all of them from one
// run of Git, read from the object store as text without text conversions; commits that hold
// nothing more there are left out. All must be full object ids (`is_object_id`); names longer than
// a command line holds in all fail.
Expected<std::vector<HunksHeld>> hunks_held_beyond(std::string_view top, std::span<const CommitOnBases> commits,
                                                   std::span<const std::string> files, GitTimeBudget& time);

// For each of `commits` (full object ids, in their order): the commits of `since`'s history that
// its own commits, those `since` has not, were made on: where it left that history, and any commit
// of it taken in since. None for a commit `since` has. From one walk of the commits `since` has
// not.
Expected<std::vector<std::vector<std::string>>> where_commits_left(std::string_view top, std::string_view since,
                                                                   std::span<const std::string> commits,
                                                                   GitTimeBudget& time);

// One entry of HEAD's reflog: the commit HEAD named after it, when (seconds since 1970), and what
// moved it there as Git words it ("commit: ...", "commit (amend): ...", "cherry-pick: ...",
// "checkout: moving from a to b", ...).
struct HeadMove {
  std::string commit;
  std::uint64_t time = 0;
  std::string subject;
};

// HEAD's reflog, newest first, at most `most` + 1 entries, which tells there are more than `most`.
Expected<std::vector<HeadMove>> head_moves(std::string_view directory, std::size_t most, GitTimeBudget& time);

// A run of lines of a working-tree file and the commit that last changed them.
struct LineOrigin {
  LineRange lines;
  // Empty where `since` or a commit it has gave the lines; all zeros where they are not committed.
  std::string commit;
};

// Where each line of `text`, the working tree's `file` (relative to `top`, "/" between names) as
// the caller read it, came from since `since` (a full object id), in line order. Git is handed the
// text and looks at a folder of its own in place of the working tree, so that no file of the
// working tree is opened (a name map there, say, that never ends); it reads the text as the diff
// does, without filters or text conversions, by the attributes the index holds, the filters to
// switch off named by `configuration` (`working_tree_configuration`). A first commit is no line of
// `since`'s unless `since` has it. It is not asked where the repository names a list of commits to
// pass over, since that would hide whose lines are whose.
Expected<std::vector<LineOrigin>> working_tree_line_origins(std::string_view top, std::string_view since,
                                                            std::string_view file, std::string_view text,
                                                            const Expected<std::string>& configuration,
                                                            GitTimeBudget& time);

// Files changed and deleted: staged against HEAD with `staged` (which wins over `base`);
// otherwise the working tree against HEAD plus untracked files, added to what changed since
// the merge base with `base` when one is given.
Expected<GitChanges> changed_files_for_tests(std::string_view directory, std::optional<std::string_view> base,
                                             bool staged, GitTimeBudget& time);

}  // namespace ravlet
