#include "mcp/gate/gate_session.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>
#include <utility>

#include "git_files/repository_top.h"
#include "mcp/gate/likeness.h"
#include "mcp/scans/scan_runners.h"
#include "mcp/scans/server_metrics.h"
#include "metrics/event_log.h"
#include "metrics/identity.h"
#include "metrics/state.h"
#include "platform/dir.h"
#include "reporter/report_walk.h"
#include "scan_context/scan_context.h"
#include "util/path_components.h"
#include "util/path_order.h"
#include "util/text_lines.h"
#include "util/utf8_text.h"

namespace ravlet::mcp {

// What the call learns once of one repository, whatever the files asked about there.
struct SessionChangesByRepository::Repository {
  // Where a session's work started.
  struct Start {
    std::string commit;
    // When the session began, seconds since 1970: commits made before are not the session's.
    std::uint64_t began = 0;
    // Where HEAD stood then: told by its reflog, or could not be told where the transcript said when
    // the session began (neither: no time was said, and it is where the first call found HEAD).
    bool told = false;
    bool guessed = false;
  };
  // What HEAD's reflog tells since the session began: where HEAD stood then, and how and when each
  // commit HEAD named since first came to it.
  struct HeadHistory {
    std::optional<std::string> start;
    struct Came {
      bool made_here = false;  // by `git commit` there
      std::uint64_t at = 0;
    };
    std::unordered_map<std::string, Came> came;
  };

  std::string top;
  std::optional<std::string> key;  // as the event log names it
  bool looked_up = false;
  std::optional<Start> start;
  bool started_now = false;  // HEAD is the start
  std::optional<std::optional<HeadHistory>> history;  // none inside: the reflog cannot tell
};

namespace {

using Repository = SessionChangesByRepository::Repository;
using HeadHistory = Repository::HeadHistory;
using SessionStart = Repository::Start;

// How many commits, beside HEAD or since the start, are read for the lines they added.
constexpr std::size_t kMostCommitsRead = 64;
// How many of HEAD's moves are read to find where it stood when the session began.
constexpr std::size_t kMostHeadMoves = 1000;
// How many branch tips from before the session are asked what they hold, the newest. A busy clone
// has hundreds; what an older one would have shown is judged as the agent's, as a branch nothing
// names any longer is, and no guess is said for it: otherwise every call there would say one.
constexpr std::size_t kMostOlderTips = 64;

// Whose the lines a commit gave are, as far as Git and the transcript tell.
enum class Whose : std::uint8_t { session, another, unsure };

bool is_not_committed(std::string_view commit) {
  return std::all_of(commit.begin(), commit.end(), [](char c) { return c == '0'; });
}

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

// "Name <email>" split into its name and its e-mail.
std::pair<std::string_view, std::string_view> name_and_email(std::string_view identity) {
  const std::size_t open = identity.rfind(" <");
  if (open == std::string_view::npos || !identity.ends_with('>')) return {identity, {}};
  return {identity.substr(0, open), identity.substr(open + 2, identity.size() - open - 3)};
}

// Whether `identity` names the user as `user` does, by name or by e-mail: an agent that appends
// its own name to the user's keeps the e-mail, and a user who changed e-mail keeps the name.
bool names_the_user(std::string_view identity, std::string_view user) {
  const auto [name, email] = name_and_email(identity);
  const auto [user_name, user_email] = name_and_email(user);
  return (!name.empty() && name == user_name) || (!email.empty() && email == user_email);
}

// What tells whose a commit is.
struct CommitJudge {
  std::optional<CommitIdentity> user;  // whom Git names in a new commit; none: Git knows none
  std::uint64_t began = 0;              // when the session began
  const HeadHistory* history = nullptr;  // none: the reflog cannot tell
  std::span<const SessionTimeline::Turn> turns;
};

bool during_a_turn(std::uint64_t at, std::span<const SessionTimeline::Turn> turns) {
  return std::any_of(turns.begin(), turns.end(),
                     [&](const SessionTimeline::Turn& turn) { return turn.from <= at && at <= turn.to; });
}

// A commit is another's when Git shows it: committed before the session began (the user's own
// work from before it, a teammate's rebased onto), committed by someone else (a teammate's,
// however it arrived: merged, pulled, rebased onto), committed by the user while none of the
// agent's turns ran (when HEAD first named it, as its reflog tells, else when it was committed),
// or committed by the user for another author by taking it from elsewhere (a cherry-pick, `git
// am`, a rebase), as HEAD's reflog tells. The user's commits made during the agent's turns are the
// session's: an amend, a fixup squashed in, a rebase of its own commits, and a commit the agent
// made under another author, which the reflog shows was made there by `git commit`. Where Git
// knows no user, or the reflog does not tell how a commit for another author came, it cannot be
// told.
Whose whose_commit(const CommitSince& commit, const CommitJudge& judge) {
  if (!judge.user) return Whose::unsure;
  if (commit.commit_time < judge.began || !names_the_user(commit.made_by.committer, judge.user->committer)) {
    return Whose::another;
  }
  const HeadHistory::Came* came = nullptr;
  if (judge.history != nullptr) {
    if (auto found = judge.history->came.find(commit.id); found != judge.history->came.end()) came = &found->second;
  }
  if (!judge.turns.empty() && !during_a_turn(came != nullptr ? came->at : commit.commit_time, judge.turns)) {
    return Whose::another;
  }
  if (names_the_user(commit.made_by.author, judge.user->author)) return Whose::session;
  if (came == nullptr) return Whose::unsure;
  return came->made_here ? Whose::session : Whose::another;
}

// A commit since the session's start, and whose its lines are.
struct JudgedCommit {
  std::string id;
  Whose whose = Whose::unsure;
};

// The commit `id` among `commits`, sorted by id; nothing where it is not there.
const JudgedCommit* find_commit(const std::vector<JudgedCommit>& commits, std::string_view id) {
  auto found = std::lower_bound(commits.begin(), commits.end(), id,
                                [](const JudgedCommit& since, std::string_view wanted) { return since.id < wanted; });
  return found == commits.end() || found->id != id ? nullptr : &*found;
}

// `commit` gave lines of the working tree since the session's start; `commits`, by id, are those
// made since.
Whose whose_lines(const std::string& commit, const std::vector<JudgedCommit>& commits) {
  if (commit.empty()) return Whose::another;
  if (is_not_committed(commit)) return Whose::session;
  const JudgedCommit* found = find_commit(commits, commit);
  return found == nullptr ? Whose::another : found->whose;
}

// `text` cut into its lines, each without its line end, the first at index 0.
std::vector<std::string_view> lines_of_text(std::string_view text) {
  std::vector<std::string_view> lines;
  for_each_line(text, [&](std::string_view line) { lines.push_back(without_carriage_return(line)); });
  return lines;
}

// The lines both hold, each in line order with none overlapping another of its own.
std::vector<LineRange> common_lines(std::span<const LineRange> left, std::span<const LineRange> right) {
  std::vector<LineRange> common;
  for (std::size_t l = 0, r = 0; l < left.size() && r < right.size();) {
    const std::uint64_t start = std::max(left[l].start, right[r].start);
    const std::uint64_t end = std::min(left[l].end, right[r].end);
    if (start <= end) common.push_back(LineRange{start, end});
    if (left[l].end < right[r].end) {
      ++l;
    } else {
      ++r;
    }
  }
  return common;
}

// The lines of `lines` that `removed` does not hold, both as `common_lines` takes them.
std::vector<LineRange> lines_less(std::span<const LineRange> lines, std::span<const LineRange> removed) {
  std::vector<LineRange> left;
  std::size_t r = 0;
  for (LineRange range : lines) {
    while (r < removed.size() && removed[r].end < range.start) ++r;
    for (std::size_t next = r; next < removed.size() && removed[next].start <= range.end; ++next) {
      if (removed[next].start > range.start) left.push_back(LineRange{range.start, removed[next].start - 1});
      if (removed[next].end >= range.end) {
        range.start = range.end + 1;
        break;
      }
      range.start = removed[next].end + 1;
    }
    if (range.start <= range.end) left.push_back(range);
  }
  return left;
}

// The lines either holds, in line order, those that overlap or meet made one.
std::vector<LineRange> either_lines(std::span<const LineRange> left, std::span<const LineRange> right) {
  std::vector<LineRange> all(left.begin(), left.end());
  all.insert(all.end(), right.begin(), right.end());
  std::sort(all.begin(), all.end(), [](const LineRange& a, const LineRange& b) { return a.start < b.start; });
  std::vector<LineRange> merged;
  for (const LineRange& range : all) {
    if (!merged.empty() && range.start <= merged.back().end + 1) {
      merged.back().end = std::max(merged.back().end, range.end);
    } else {
      merged.push_back(range);
    }
  }
  return merged;
}

// The hunks `held` has for `file`, added to `into` as the lines of each.
void add_hunks_of(const HunksByFile& held, std::string_view file, std::vector<std::span<const std::string>>& into) {
  for (const auto& [held_file, hunks] : held) {
    if (held_file != file) continue;
    for (const AddedHunk& hunk : hunks) into.emplace_back(hunk.lines);
  }
}

}  // namespace

std::optional<std::vector<std::string>> session_blocked_fingerprints(const metrics::Event& event,
                                                                     const std::optional<std::string>& session) {
  const auto* block = std::get_if<metrics::GateBlockEvent>(&event.data);
  if (block == nullptr || block->scope != session) return std::nullopt;
  return block->fingerprints;
}

SessionRecords::SessionRecords(std::string root, std::optional<std::string> session)
    : root_(std::move(root)), session_(std::move(session)) {}

void SessionRecords::load() {
  if (loaded_) return;
  loaded_ = true;
  for (metrics::Event& event : metrics::read_gate_session_events(root_, session_)) {
    if (auto prints = session_blocked_fingerprints(event, session_)) {
      blocked_.insert(prints->begin(), prints->end());
    } else if (auto* start = std::get_if<metrics::GateSessionEvent>(&event.data)) {
      starts_.push_back(
          RecordedStart{std::move(start->repository), KeptSessionStart{std::move(start->start), event.ts}});
    }
  }
}

const std::set<std::string>& SessionRecords::blocked_fingerprints() {
  load();
  return blocked_;
}

std::optional<KeptSessionStart> SessionRecords::start_of(const std::optional<std::string>& repository) {
  load();
  for (const RecordedStart& recorded : starts_) {
    if (recorded.repository == repository && is_object_id(recorded.start.commit)) return recorded.start;
  }
  return std::nullopt;
}

std::uint64_t count_unblocked_findings(SessionRecords& records, AnalysisReport& report) {
  const std::set<std::string>& blocked = records.blocked_fingerprints();
  if (!blocked.empty()) {
    retain(report, [&](const auto&, const FindingIdentity& identity) {
      return !blocked.contains(metrics::fingerprint_text(identity.fingerprint));
    });
  }
  return count_findings(report);
}

namespace {

// HEAD's reflog, read once for the call, bounded by `began`.
const std::optional<HeadHistory>& history_of(Repository& repository, std::uint64_t began, GitTimeBudget& time) {
  if (repository.history) return *repository.history;
  repository.history.emplace();
  Expected<std::vector<HeadMove>> moves = head_moves(repository.top, kMostHeadMoves, time);
  if (!moves) return *repository.history;
  HeadHistory history;
  // Newest first: the moves since the session began, then where HEAD stood when it began. A move
  // in the second the session began counts as before it, as the work that set the session up.
  auto before = std::find_if(moves->begin(), moves->end(), [&](const HeadMove& move) { return move.time <= began; });
  if (before != moves->end()) history.start = before->commit;
  // The move that first named a commit tells how and when it came to HEAD; one in that second may
  // have been either side of the start, and tells of a commit only if the commit came since.
  auto since = std::find_if(moves->begin(), moves->end(), [&](const HeadMove& move) { return move.time < began; });
  for (auto move = std::make_reverse_iterator(since); move != moves->rend(); ++move) {
    history.came.try_emplace(move->commit, HeadHistory::Came{move->subject.starts_with("commit"), move->time});
  }
  *repository.history = std::move(history);
  return *repository.history;
}

// What one repository tells of the files asked about there: each fact asked of Git once, then
// each file's lines from them (`lines_of`).
class RepositoryFacts {
 public:
  RepositoryFacts(const ScanContext& home, Repository& repository,
                  const SessionTimeline& timeline, std::span<const FileToPlace* const> files)
      : home_(home), repository_(repository), timeline_(timeline) {
    GitTimeBudget& time = home_.git_time();
    configuration_ = working_tree_configuration(repository_.top, home_.kept_git_answers(), time);
    if (repository_.start) {
      Expected<DiffScope> since = diff_against_commit(repository_.top, repository_.start->commit, configuration_,
                                                      home_.kept_git_answers(), time);
      if (since) {
        changes_ = std::move(*since);
        since_start_ = true;
      }
    }
    if (!since_start_) {
      Expected<DiffScope> since_head = diff_against_head(repository_.top, home_.kept_git_answers(), time);
      if (since_head) changes_ = std::move(*since_head);
      return;
    }
    if (repository_.started_now) return;
    for (const FileToPlace* file : files) read_file(*file);
    if (judged_.empty()) return;
    judge_commits();
    read_others_lines();
    look_for_squash_merges();
  }

  // What the file's lines since the start are, whose they are, and why anything is a guess.
  std::optional<SessionLines> lines_of(const FileToPlace& file) {
    if (!changes_) return std::nullopt;
    const std::span<const LineRange> ranges = changes_->ranges_of(file.location);
    SessionLines told{{ranges.begin(), ranges.end()}, since_start_, false, start_told()};
    auto judged = judged_.find(file.location);
    if (judged == judged_.end()) return told;
    Judged& facts = judged->second;
    if (!facts.text) {
      told.whose_unsure = true;
      return told;
    }
    if (!commits_) return lines_unlike_others(facts, file, std::move(told));

    std::vector<LineRange> sessions = told.lines, unsure;
    if (needs_blame(facts, told.lines)) {
      Expected<std::vector<LineOrigin>> origins =
          working_tree_line_origins(repository_.top, repository_.start->commit, facts.file, *facts.text,
                                    configuration_, home_.git_time());
      if (!origins) return lines_unlike_others(facts, file, std::move(told));
      std::vector<LineRange> blamed;
      for (const LineOrigin& origin : *origins) {
        const Whose whose = whose_lines(origin.commit, *commits_);
        if (whose == Whose::another) continue;
        blamed.push_back(origin.lines);
        if (whose == Whose::unsure) unsure.push_back(origin.lines);
      }
      sessions = common_lines(told.lines, either_lines(blamed, {}));
      unsure = common_lines(told.lines, either_lines(unsure, {}));
    }
    const std::vector<LineRange> like_others = lines_like(facts.lines, sessions, others_hunks(facts, false));
    const std::vector<LineRange> records = records_lines(facts, file, told.lines);
    const std::vector<LineRange> left_out = lines_less(like_others, records);
    told.whose_unsure = beside_unsure_ || tips_unsure_ || !left_out.empty() ||
                        !lines_less(common_lines(unsure, lines_less(sessions, left_out)), records).empty();
    told.lines = either_lines(lines_less(sessions, left_out), records);
    return told;
  }

 private:
  // What is known of one file asked about that changed since the start.
  struct Judged {
    std::string file;  // below the top, "/" between names
    std::optional<std::string> text;
    std::vector<std::string_view> lines;
  };

  bool start_told() const { return since_start_ && repository_.start->told; }

  void read_file(const FileToPlace& file) {
    const std::span<const LineRange> lines = changes_->ranges_of(file.location);
    // Lines of a file Git does not know yet, or none at all, are the working tree's.
    if (lines.empty() || (lines.size() == 1 && lines.front() == kWholeFile)) return;
    if (!path_starts_with(file.location, repository_.top)) return;
    Judged judged{path_below_root(file.location, repository_.top), std::nullopt, {}};
    if (Expected<std::string> text = platform::read_regular_file(file.location)) judged.text = std::move(*text);
    auto [entry, added] = judged_.try_emplace(file.location, std::move(judged));
    if (!added) return;
    if (entry->second.text) entry->second.lines = lines_of_text(*entry->second.text);
    files_.push_back(entry->second.file);
  }

  // Whom Git names in a new commit there: two runs of Git, made once, and only once a commit must
  // be told; HEAD's reflog, read once.
  const CommitJudge& judge() {
    if (judge_) return *judge_;
    judge_.emplace();
    GitTimeBudget& time = home_.git_time();
    if (Expected<CommitIdentity> user = new_commit_identity(repository_.top, time)) judge_->user = std::move(*user);
    judge_->began = repository_.start->began;
    const std::optional<HeadHistory>& history = history_of(repository_, repository_.start->began, time);
    judge_->history = history ? &*history : nullptr;
    judge_->turns = timeline_.turns;
    return *judge_;
  }

  // The commits since the start, each judged, sorted by id; whether HEAD still stands on the
  // start's line.
  void judge_commits() {
    GitTimeBudget& time = home_.git_time();
    Expected<std::vector<CommitSince>> listed = commits_since(repository_.top, repository_.start->commit, time);
    if (!listed) return;
    std::vector<JudgedCommit> commits;
    commits.reserve(listed->size());
    for (const CommitSince& commit : *listed) commits.push_back(JudgedCommit{commit.id, whose_commit(commit, judge())});
    std::sort(commits.begin(), commits.end(), [](const JudgedCommit& a, const JudgedCommit& b) { return a.id < b.id; });
    commits_ = std::move(commits);
    start_below_head_ = start_below_head();
  }

  bool any_commit(bool sessions) const {
    return commits_ && std::any_of(commits_->begin(), commits_->end(), [&](const JudgedCommit& commit) {
             return (commit.whose == Whose::session) == sessions;
           });
  }

  // Whether HEAD is the start or has it among its ancestors (false where Git cannot tell). A HEAD
  // that left the start's line (a branch switched to, the first commit amended) holds lines the
  // start had not that are older than the session, or none of the start's.
  bool start_below_head() const {
    GitTimeBudget& time = home_.git_time();
    const std::string& start = repository_.start->commit;
    std::optional<std::string> head = head_commit(repository_.top, time);
    if (!head) return false;
    // HEAD has no commit the start has not: it is the start, or one of its ancestors.
    if (commits_->empty() || *head == start) return *head == start;
    Expected<bool> below = is_ancestor_commit(repository_.top, start, *head, time);
    return below && *below;
  }

  // What another's commits since the start added to the files, where some are not the session's,
  // and what another's commits beside HEAD made since the session began added there.
  void read_others_lines() {
    GitTimeBudget& time = home_.git_time();
    const SessionStart& start = *repository_.start;
    if (commits_ && any_commit(false)) {
      Expected<std::vector<CommitWithLines>> since =
          commits_since_with_lines(repository_.top, start.commit, files_, kMostCommitsRead, time);
      others_since_known_ = since && since->size() <= kMostCommitsRead;
      if (others_since_known_) {
        for (CommitWithLines& commit : *since) {
          const JudgedCommit* found = find_commit(*commits_, commit.commit.id);
          if (found != nullptr && found->whose == Whose::session) continue;
          others_since_.insert(others_since_.end(), std::make_move_iterator(commit.added.begin()),
                               std::make_move_iterator(commit.added.end()));
        }
        for (const auto& [file, hunks] : others_since_) {
          for (const AddedHunk& hunk : hunks) {
            for (const std::string& line : hunk.lines) {
              if (!is_blank(line)) others_since_texts_[file].insert(line);
            }
          }
        }
      }
    }
    Expected<std::vector<CommitWithLines>> beside =
        commits_beside_head(repository_.top, start.commit, start.began, files_, kMostCommitsRead, time);
    if (!beside) {
      beside_unsure_ = true;
      return;
    }
    beside_unsure_ = beside->size() > kMostCommitsRead;
    if (beside->size() > kMostCommitsRead) beside->resize(kMostCommitsRead);
    for (CommitWithLines& commit : *beside) {
      // The session's own commits beside HEAD (one amended away, say) bring nothing of another's.
      if (whose_commit(commit.commit, judge()) == Whose::session) continue;
      beside_.insert(beside_.end(), std::make_move_iterator(commit.added.begin()),
                     std::make_move_iterator(commit.added.end()));
    }
  }

  // Blame tells whose a line is only where a line of the session's stands among the lines another's
  // commit since the start added to the file (a blank line tells nothing), or HEAD left the start's
  // line, and is asked nowhere else.
  bool needs_blame(const Judged& facts, std::span<const LineRange> lines) const {
    if (!start_below_head_) return true;
    if (!any_commit(false)) return false;
    if (!others_since_known_) return true;
    auto found = others_since_texts_.find(facts.file);
    if (found == others_since_texts_.end()) return false;
    for (const LineRange& range : lines) {
      for (std::uint64_t line = range.start; line <= range.end && line <= facts.lines.size(); ++line) {
        if (found->second.contains(facts.lines[line - 1])) return true;
      }
    }
    return false;
  }

  // A squash merge brings what a branch holds with a commit of the user's. Asked only where the
  // user committed since the start, of the tips committed before the session began: those
  // committed since are the commits beside HEAD, and no tip from before holds a commit of the
  // session's. A tip is asked first what it holds that the start has not, and only one that holds
  // a hunk standing among the session's lines what its own commits added, from where it left the
  // start's history: a line it holds because it left before the start's history took it out is no
  // line a squash merge of it brings.
  void look_for_squash_merges() {
    if (!any_commit(true)) return;
    GitTimeBudget& time = home_.git_time();
    const SessionStart& start = *repository_.start;
    Expected<std::vector<BranchTip>> tips = branch_tips(repository_.top, time);
    if (!tips) {
      tips_unsure_ = true;
      return;
    }
    std::vector<CommitOnBases> older;
    for (BranchTip& tip : *tips) {
      if (tip.commit_time >= start.began || tip.commit == start.commit || find_commit(*commits_, tip.commit)) continue;
      if (older.size() == kMostOlderTips) break;
      older.push_back(CommitOnBases{std::move(tip.commit), {start.commit}});
    }
    Expected<std::vector<HunksHeld>> beyond_start = hunks_held_beyond(repository_.top, older, files_, time);
    if (!beyond_start) {
      tips_unsure_ = true;
      return;
    }
    std::vector<std::string> standing;
    for (const HunksHeld& tip : *beyond_start) {
      if (std::any_of(judged_.begin(), judged_.end(), [&](const auto& entry) {
            const Judged& facts = entry.second;
            std::vector<std::span<const std::string>> hunks;
            add_hunks_of(tip.files, facts.file, hunks);
            return !hunks.empty() && !lines_like(facts.lines, changes_->ranges_of(entry.first), hunks).empty();
          })) {
        standing.push_back(tip.commit);
      }
    }
    if (standing.empty()) return;
    Expected<std::vector<std::vector<std::string>>> left = where_commits_left(repository_.top, start.commit,
                                                                               standing, time);
    if (!left) {
      tips_unsure_ = true;
      return;
    }
    std::vector<CommitOnBases> own;
    for (std::size_t at = 0; at < standing.size(); ++at) own.push_back(CommitOnBases{standing[at], (*left)[at]});
    Expected<std::vector<HunksHeld>> added = hunks_held_beyond(repository_.top, own, files_, time);
    if (!added) {
      tips_unsure_ = true;
      return;
    }
    for (HunksHeld& tip : *added) {
      squashed_.insert(squashed_.end(), std::make_move_iterator(tip.files.begin()),
                       std::make_move_iterator(tip.files.end()));
    }
  }

  // Where Git cannot tell which lines are another's: the lines since the start less those where a
  // hunk of another's stands (since the start, beside HEAD, squash-merged), a guess.
  SessionLines lines_unlike_others(const Judged& facts, const FileToPlace& file, SessionLines told) const {
    told.whose_unsure = true;
    const std::vector<LineRange> like_others = lines_like(facts.lines, told.lines, others_hunks(facts, true));
    told.lines = lines_less(told.lines, lines_less(like_others, records_lines(facts, file, told.lines)));
    return told;
  }

  // The hunks another's work added to the file: beside HEAD, by a branch a squash merge may have
  // brought, and, `with_since`, by another's commits since the start.
  std::vector<std::span<const std::string>> others_hunks(const Judged& facts, bool with_since) const {
    std::vector<std::span<const std::string>> others;
    add_hunks_of(beside_, facts.file, others);
    add_hunks_of(squashed_, facts.file, others);
    if (with_since) add_hunks_of(others_since_, facts.file, others);
    return others;
  }

  // Of `lines`, those where a text the transcript's own records wrote stands whole: the agent's,
  // whatever commit carries them.
  static std::vector<LineRange> records_lines(const Judged& facts, const FileToPlace& file,
                                              std::span<const LineRange> lines) {
    const std::vector<std::span<const std::string>> written(file.written.begin(), file.written.end());
    return lines_like(facts.lines, lines, written);
  }

  const ScanContext& home_;
  Repository& repository_;
  const SessionTimeline& timeline_;
  Expected<std::string> configuration_ = Error("not listed");
  std::optional<DiffScope> changes_;
  bool since_start_ = false;
  std::map<std::string, Judged> judged_;  // by location
  std::vector<std::string> files_;        // below the top, of the files judged
  std::optional<CommitJudge> judge_;
  std::optional<std::vector<JudgedCommit>> commits_;  // none: Git cannot tell
  bool start_below_head_ = true;
  // What another's commits since the start added, and the texts of those lines, by file; whether
  // they could all be read.
  HunksByFile others_since_;
  std::unordered_map<std::string_view, std::unordered_set<std::string_view>> others_since_texts_;
  bool others_since_known_ = false;
  HunksByFile beside_;  // what another's commits beside HEAD added
  bool beside_unsure_ = false;
  HunksByFile squashed_;  // what the branches from before the session that may be squash-merged added
  bool tips_unsure_ = false;
};

}  // namespace

SessionChangesByRepository::SessionChangesByRepository(ServerScans& scans, const ScanContext& home, std::string bound,
                                                       const std::optional<std::string>& session,
                                                       SessionRecords& records)
    : scans_(scans), home_(home), bound_(std::move(bound)), session_(session), records_(records) {}

SessionChangesByRepository::~SessionChangesByRepository() = default;

SessionChangesByRepository::Repository* SessionChangesByRepository::repository_of(const std::string& location) {
  std::optional<std::string_view> folder = parent_path(location);
  if (!folder) return nullptr;
  auto [known, added] = tops_.try_emplace(std::string(*folder));
  if (added) known->second = enclosing_repository_top(*folder, UnsureGitEntry::taken_as_top);
  const std::optional<std::string>& top = known->second;
  if (!top || !path_starts_with(*top, bound_)) return nullptr;
  auto [repository, created] = repositories_.try_emplace(*top);
  if (created) {
    repository->second = std::make_unique<Repository>();
    repository->second->top = *top;
    if (compare_paths(*top, bound_) != 0) repository->second->key = path_below_root(*top, bound_);
  }
  return repository->second.get();
}

void SessionChangesByRepository::look_up_start(Repository& repository, std::optional<std::uint64_t> began) {
  if (repository.looked_up) return;
  repository.looked_up = true;
  // With the transcript's time, HEAD's reflog tells where the session began, whatever a call found.
  std::optional<std::string> told;
  if (began) {
    if (const std::optional<HeadHistory>& history = history_of(repository, *began, home_.git_time())) {
      told = history->start;
    }
  }
  if (told) repository.start = SessionStart{std::move(*told), *began, true, false};
  if (!session_) return;
  const std::optional<KeptSessionStart> kept = records_.start_of(repository.key);
  if (kept) {
    // Where the reflog cannot tell, the start the session's first call took is a guess too.
    if (!repository.start) {
      repository.start = SessionStart{kept->commit, began.value_or(kept->kept_at), false, began.has_value()};
    }
    return;
  }
  // This call is the session's first with edits in this repository: what it takes for the start is
  // kept for the calls after it, HEAD where the reflog cannot tell.
  if (repository.start) {
    kept_a_start_ = record_gate_session_start(scans_, home_, *session_, repository.start->commit, repository.key) ||
                    kept_a_start_;
    return;
  }
  std::optional<std::string> head = head_commit(repository.top, home_.git_time());
  if (!head || !record_gate_session_start(scans_, home_, *session_, *head, repository.key)) return;
  repository.start = SessionStart{std::move(*head), began.value_or(metrics::unix_now_secs()), false, began.has_value()};
  repository.started_now = true;
  kept_a_start_ = true;
}

LinesByFile SessionChangesByRepository::lines_of(std::span<const FileToPlace> files, const SessionTimeline& timeline) {
  LinesByFile told;
  // In the order the files name them.
  std::vector<std::pair<Repository*, std::vector<const FileToPlace*>>> by_repository;
  for (const FileToPlace& file : files) {
    Repository* repository = repository_of(file.location);
    if (repository == nullptr) {
      told.emplace(file.location, std::nullopt);
      continue;
    }
    auto known = std::find_if(by_repository.begin(), by_repository.end(),
                              [&](const auto& entry) { return entry.first == repository; });
    if (known == by_repository.end()) known = by_repository.insert(by_repository.end(), {repository, {}});
    known->second.push_back(&file);
  }
  for (auto& [repository, asked] : by_repository) {
    look_up_start(*repository, timeline.began);
    RepositoryFacts facts(home_, *repository, timeline, asked);
    for (const FileToPlace* file : asked) told.emplace(file->location, facts.lines_of(*file));
  }
  return told;
}

void SessionChangesByRepository::remember(std::span<const std::string> files, const SessionTimeline& timeline) {
  if (!session_) return;
  for (const std::string& file : files) {
    if (Repository* repository = repository_of(file)) look_up_start(*repository, timeline.began);
  }
}

std::vector<std::string> regressed_finding_labels(const metrics::HistoryMap& history, const IdentitiesByPillar& shown) {
  std::vector<std::string> labels;
  if (history.empty()) return labels;
  for (const auto& [pillar, list] : shown) {
    for (const FindingIdentity& identity : list) {
      if (history.contains(metrics::fingerprint_text(identity.fingerprint))) labels.push_back(identity.label.fmt());
    }
  }
  return labels;
}

}  // namespace ravlet::mcp
