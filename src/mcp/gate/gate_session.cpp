#include "mcp/gate/gate_session.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>
#include <utility>

#include "git_files/repository_top.h"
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
namespace {

using Whose = SessionChangesByRepository::Whose;

bool is_not_committed(std::string_view commit) {
  return std::all_of(commit.begin(), commit.end(), [](char c) { return c == '0'; });
}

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

// A commit is another's when Git shows it: committed before the session began (the user's own
// work from before it, a teammate's rebased onto), committed by someone else (a teammate's,
// however it arrived: merged, pulled, rebased onto), or committed by the user for another author
// by taking it from elsewhere (a cherry-pick, `git am`, a rebase), as HEAD's reflog tells. The
// user's commits since are the session's: an amend, a fixup squashed in, a rebase of its own
// commits, and a commit the agent made under another author, which the reflog shows was made
// there by `git commit`. Where Git knows no user, or the reflog does not tell how a commit for
// another author came, it cannot be told.
Whose whose_commit(const CommitSince& commit, const std::optional<CommitIdentity>& user, std::uint64_t began,
                   const std::unordered_map<std::string, bool>* made_here) {
  if (!user) return Whose::unsure;
  if (commit.commit_time < began || !names_the_user(commit.made_by.committer, user->committer)) return Whose::another;
  if (names_the_user(commit.made_by.author, user->author)) return Whose::session;
  if (made_here == nullptr) return Whose::unsure;
  auto found = made_here->find(commit.id);
  if (found == made_here->end()) return Whose::unsure;
  return found->second ? Whose::session : Whose::another;
}

// The commit `id` among `commits`, sorted by id; nothing where it is not there.
template <typename Judged>
const Judged* find_commit(const std::vector<Judged>& commits, std::string_view id) {
  auto found = std::lower_bound(commits.begin(), commits.end(), id,
                                [](const Judged& since, std::string_view wanted) { return since.id < wanted; });
  return found == commits.end() || found->id != id ? nullptr : &*found;
}

// `commit` gave lines of the working tree since the session's start; `commits`, by id, are those
// made since.
template <typename Judged>
Whose whose_lines(const std::string& commit, const std::vector<Judged>& commits) {
  if (commit.empty()) return Whose::another;
  if (is_not_committed(commit)) return Whose::session;
  const Judged* found = find_commit(commits, commit);
  return found == nullptr ? Whose::another : found->whose;
}

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

// Whether the text of the 1-based `line` of `lines` is one that `others` holds; a blank line tells
// nothing.
bool brought_by_others(const std::vector<std::string_view>& lines, std::uint64_t line,
                       const std::unordered_set<std::string>* others) {
  if (others == nullptr || line == 0 || line > lines.size()) return false;
  const std::string_view text = lines[line - 1];
  return !is_blank(text) && others->contains(std::string(text));
}

void append_line(std::vector<LineRange>& ranges, std::uint64_t line) {
  if (!ranges.empty() && ranges.back().end + 1 == line) {
    ranges.back().end = line;
  } else {
    ranges.push_back(LineRange{line, line});
  }
}

// How many commits beside HEAD that another made since the session began are read for the lines
// they brought.
constexpr std::size_t kMostCommitsBeside = 64;
// How many of HEAD's moves are read to find where it stood when the session began.
constexpr std::size_t kMostHeadMoves = 1000;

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

// How many branch tips from before the session are asked what they hold, the newest. A busy clone
// has hundreds; what an older one would have shown is judged as the agent's, as a branch nothing
// names any longer is, and no guess is said for it: otherwise every call there would say one.
constexpr std::size_t kMostOlderTips = 64;

// The lines of `text_lines` among `session` where a hunk that a tip of `tips` holds in `file`
// stands whole, in line order: the hunk's lines one after another, each of them the session's but
// blank ones (which a diff may place either side of a block), and two or more not blank, since
// one line like `return value` stands in many a file.
std::vector<std::uint64_t> lines_squashed_in(const std::vector<HunksHeld>& tips, const std::string& file,
                                             const std::vector<std::string_view>& text_lines,
                                             std::span<const LineRange> session) {
  std::vector<bool> in_session(text_lines.size() + 1, false);
  std::unordered_map<std::string_view, std::vector<std::uint64_t>> session_at;
  for (const LineRange& range : session) {
    for (std::uint64_t line = range.start; line <= range.end && line <= text_lines.size(); ++line) {
      in_session[line] = true;
      if (!is_blank(text_lines[line - 1])) session_at[text_lines[line - 1]].push_back(line);
    }
  }
  std::vector<std::uint64_t> squashed;
  for (const HunksHeld& tip : tips) {
    for (const auto& [held_file, hunks] : tip.files) {
      if (held_file != file) continue;
      for (const std::vector<std::string>& hunk : hunks) {
        auto first = std::find_if(hunk.begin(), hunk.end(), [](const std::string& line) { return !is_blank(line); });
        auto last = std::find_if(hunk.rbegin(), hunk.rend(), [](const std::string& line) { return !is_blank(line); });
        if (std::count_if(first, last.base(), [](const std::string& line) { return !is_blank(line); }) < 2) continue;
        const std::size_t length = static_cast<std::size_t>(last.base() - first);
        auto found = session_at.find(*first);
        if (found == session_at.end()) continue;
        for (const std::uint64_t at : found->second) {
          if (at - 1 + length > text_lines.size()) continue;
          bool stands = true;
          for (std::size_t offset = 0; stands && offset < length; ++offset) {
            const std::string& line = first[static_cast<std::ptrdiff_t>(offset)];
            stands = text_lines[at - 1 + offset] == line && (is_blank(line) || in_session[at + offset]);
          }
          for (std::size_t offset = 0; stands && offset < length; ++offset) {
            if (in_session[at + offset]) squashed.push_back(at + offset);
          }
        }
      }
    }
  }
  std::sort(squashed.begin(), squashed.end());
  squashed.erase(std::unique(squashed.begin(), squashed.end()), squashed.end());
  return squashed;
}

std::vector<LineRange> ranges_in(const DiffScope& scope, std::string_view location) {
  std::span<const LineRange> ranges = scope.ranges_of(location);
  return {ranges.begin(), ranges.end()};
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

SessionChangesByRepository::SessionChangesByRepository(ServerScans& scans, const ScanContext& home, std::string bound,
                                                       const std::optional<std::string>& session,
                                                       SessionRecords& records)
    : scans_(scans), home_(home), bound_(std::move(bound)), session_(session), records_(records) {}

SessionChangesByRepository::Repository* SessionChangesByRepository::repository_of(const std::string& location) {
  std::optional<std::string_view> folder = parent_path(location);
  if (!folder) return nullptr;
  auto [known, added] = tops_.try_emplace(std::string(*folder));
  if (added) known->second = enclosing_repository_top(*folder, UnsureGitEntry::taken_as_top);
  const std::optional<std::string>& top = known->second;
  if (!top || !path_starts_with(*top, bound_)) return nullptr;
  auto [repository, created] = repositories_.try_emplace(*top);
  if (created) {
    repository->second.top = *top;
    if (compare_paths(*top, bound_) != 0) repository->second.key = path_below_root(*top, bound_);
  }
  return &repository->second;
}

const std::optional<SessionChangesByRepository::HeadHistory>& SessionChangesByRepository::history_of(
    Repository& repository, std::uint64_t began) {
  if (repository.history) return *repository.history;
  repository.history.emplace();
  Expected<std::vector<HeadMove>> moves = head_moves(repository.top, kMostHeadMoves, home_.git_time());
  if (!moves) return *repository.history;
  HeadHistory history;
  // Newest first: the moves since the session began, then where HEAD stood when it began. A move
  // in the second the session began counts as before it, as the work that set the session up.
  auto before = std::find_if(moves->begin(), moves->end(), [&](const HeadMove& move) { return move.time <= began; });
  if (before != moves->end()) history.start = before->commit;
  // The move that first named a commit tells how it came to HEAD; one in that second may have been
  // either side of the start, and tells of a commit only if the commit came since.
  auto since = std::find_if(moves->begin(), moves->end(), [&](const HeadMove& move) { return move.time < began; });
  for (auto move = std::make_reverse_iterator(since); move != moves->rend(); ++move) {
    history.made_here.try_emplace(move->commit, move->subject.starts_with("commit"));
  }
  *repository.history = std::move(history);
  return *repository.history;
}

const std::optional<SessionChangesByRepository::Start>& SessionChangesByRepository::start_of(Repository& repository,
                                                                                              SessionBegan began) {
  if (repository.looked_up) return repository.start;
  repository.looked_up = true;
  // With the transcript's time, HEAD's reflog tells where the session began, whatever a call found.
  std::optional<std::string> told;
  if (began) {
    if (const std::optional<HeadHistory>& history = history_of(repository, *began)) told = history->start;
  }
  if (told) repository.start = Start{std::move(*told), *began, true, false};
  if (!session_) return repository.start;
  const std::optional<KeptSessionStart> kept = records_.start_of(repository.key);
  if (kept) {
    // Where the reflog cannot tell, the start the session's first call took is a guess too.
    if (!repository.start) {
      repository.start = Start{kept->commit, began.value_or(kept->kept_at), false, began.has_value()};
    }
    return repository.start;
  }
  // This call is the session's first with edits in this repository: what it takes for the start is
  // kept for the calls after it, HEAD where the reflog cannot tell.
  if (repository.start) {
    kept_a_start_ = record_gate_session_start(scans_, home_, *session_, repository.start->commit, repository.key) ||
                    kept_a_start_;
    return repository.start;
  }
  std::optional<std::string> head = head_commit(repository.top, home_.git_time());
  if (!head || !record_gate_session_start(scans_, home_, *session_, *head, repository.key)) return repository.start;
  repository.start = Start{std::move(*head), began.value_or(metrics::unix_now_secs()), false, began.has_value()};
  repository.started_now = true;
  kept_a_start_ = true;
  return repository.start;
}

const Expected<DiffScope>& SessionChangesByRepository::changed_since_head(Repository& repository) {
  if (!repository.since_head) {
    repository.since_head = diff_against_head(repository.top, home_.kept_git_answers(), home_.git_time());
  }
  return *repository.since_head;
}

std::optional<SessionLines> SessionChangesByRepository::lines_of(const std::string& location, SessionBegan began) {
  Repository* repository = repository_of(location);
  if (repository == nullptr) return std::nullopt;
  if (auto told = repository->files.find(location); told != repository->files.end()) return told->second;
  std::optional<SessionLines> lines;
  if (const std::optional<Start>& start = start_of(*repository, began)) {
    if (!repository->since_start) {
      repository->since_start =
          diff_against_commit(repository->top, start->commit, home_.kept_git_answers(), home_.git_time());
    }
    if (const Expected<DiffScope>& since_start = *repository->since_start) {
      lines = own_lines(*repository, location, ranges_in(*since_start, location));
      lines->since_session_start = !start->guessed;
      lines->start_told = start->told;
    }
  }
  if (!lines) {
    const Expected<DiffScope>& since_head = changed_since_head(*repository);
    if (since_head) lines = SessionLines{ranges_in(*since_head, location), false, false, false};
  }
  repository->files.emplace(location, lines);
  return lines;
}

const std::optional<std::vector<SessionChangesByRepository::JudgedCommit>>&
SessionChangesByRepository::commits_since_start(Repository& repository) {
  if (repository.commits) return *repository.commits;
  repository.commits.emplace();
  const Start& start = *repository.start;
  Expected<std::vector<CommitSince>> listed = commits_since(repository.top, start.commit, home_.git_time());
  if (!listed) return *repository.commits;
  const std::optional<CommitIdentity>& user = listed->empty() ? std::nullopt : user_of(repository);
  std::vector<JudgedCommit> commits;
  commits.reserve(listed->size());
  for (const CommitSince& commit : *listed) {
    Whose whose = whose_commit(commit, user, start.began, nullptr);
    // How a commit for another author came to HEAD, where only the reflog can tell.
    if (whose == Whose::unsure && user) {
      const std::optional<HeadHistory>& history = history_of(repository, start.began);
      whose = whose_commit(commit, user, start.began, history ? &history->made_here : nullptr);
    }
    commits.push_back(JudgedCommit{commit.id, whose});
  }
  std::sort(commits.begin(), commits.end(), [](const JudgedCommit& a, const JudgedCommit& b) { return a.id < b.id; });
  *repository.commits = std::move(commits);
  return *repository.commits;
}

const std::optional<CommitIdentity>& SessionChangesByRepository::user_of(Repository& repository) {
  if (!repository.user) {
    Expected<CommitIdentity> user = new_commit_identity(repository.top, home_.git_time());
    repository.user = user ? std::optional<CommitIdentity>(std::move(*user)) : std::nullopt;
  }
  return *repository.user;
}

namespace {

// The lines that `commits` added, of those `take` keeps, into `into`.
template <typename Take>
void add_lines_of(std::vector<CommitWithLines>& commits, std::size_t most, Take take,
                  std::unordered_map<std::string, std::unordered_set<std::string>>& into) {
  if (commits.size() > most) commits.resize(most);
  for (CommitWithLines& commit : commits) {
    if (!take(commit.commit)) continue;
    for (auto& [file, lines] : commit.added) {
      into[file].insert(std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
    }
  }
}

}  // namespace

const std::optional<SessionChangesByRepository::OthersLines>& SessionChangesByRepository::brought_beside_head(
    Repository& repository) {
  if (repository.beside) return *repository.beside;
  repository.beside.emplace();
  const Start& start = *repository.start;
  Expected<std::vector<CommitWithLines>> beside =
      commits_beside_head(repository.top, start.commit, start.began, kMostCommitsBeside, home_.git_time());
  if (!beside) return *repository.beside;
  OthersLines brought;
  brought.more = beside->size() > kMostCommitsBeside;
  // The session's own commits beside HEAD (one amended away, say) bring nothing of another's.
  add_lines_of(*beside, kMostCommitsBeside, [&](const CommitSince& commit) {
    return whose_commit(commit, user_of(repository), start.began, nullptr) != Whose::session;
  }, brought.lines);
  *repository.beside = std::move(brought);
  return *repository.beside;
}

const std::optional<SessionChangesByRepository::OthersLines>& SessionChangesByRepository::brought_since_start(
    Repository& repository) {
  if (repository.others_since) return *repository.others_since;
  repository.others_since.emplace();
  const std::optional<std::vector<JudgedCommit>>& judged = commits_since_start(repository);
  if (!judged) return *repository.others_since;
  OthersLines brought;
  const bool any_another = std::any_of(judged->begin(), judged->end(), [](const JudgedCommit& commit) {
    return commit.whose == Whose::another;
  });
  if (any_another) {
    Expected<std::vector<CommitWithLines>> since =
        commits_since_with_lines(repository.top, repository.start->commit, kMostCommitsBeside, home_.git_time());
    if (!since) return *repository.others_since;
    brought.more = since->size() > kMostCommitsBeside;
    add_lines_of(*since, kMostCommitsBeside, [&](const CommitSince& commit) {
      const JudgedCommit* found = find_commit(*judged, commit.id);
      return found == nullptr || found->whose == Whose::another;
    }, brought.lines);
  }
  *repository.others_since = std::move(brought);
  return *repository.others_since;
}

const std::optional<SessionChangesByRepository::TipsHeld>& SessionChangesByRepository::held_by_older_tips(
    Repository& repository, const std::vector<JudgedCommit>& commits) {
  if (repository.tips) return *repository.tips;
  repository.tips.emplace();
  const Start& start = *repository.start;
  Expected<std::vector<BranchTip>> tips = branch_tips(repository.top, home_.git_time());
  if (!tips || !repository.since_start || !*repository.since_start) return *repository.tips;
  TipsHeld held;
  std::vector<std::string> older;
  for (BranchTip& tip : *tips) {
    // The commits beside HEAD made since the session began are read for their lines already, and a
    // tip from before then holds none of the session's commits. A tip HEAD has came as commits,
    // which blame tells of.
    if (tip.commit_time >= start.began || tip.commit == start.commit || find_commit(commits, tip.commit) != nullptr) {
      continue;
    }
    if (older.size() == kMostOlderTips) break;
    older.push_back(std::move(tip.commit));
  }
  // The files the session changed since the start that Git tracks: a squash merge commits what it
  // brings.
  const DiffScope& since_start = **repository.since_start;
  std::vector<std::string> files;
  for (const std::string& location : since_start.files()) {
    const std::span<const LineRange> lines = since_start.ranges_of(location);
    if (lines.empty() || (lines.size() == 1 && lines.front() == kWholeFile)) continue;
    if (path_starts_with(location, repository.top)) files.push_back(path_below_root(location, repository.top));
  }
  std::sort(files.begin(), files.end());
  Expected<std::vector<HunksHeld>> hunks = hunks_held_beyond(repository.top, start.commit, older, files,
                                                              home_.git_time());
  if (!hunks) return *repository.tips;
  held.held = std::move(*hunks);
  *repository.tips = std::move(held);
  return *repository.tips;
}

bool SessionChangesByRepository::start_below_head(Repository& repository, bool nothing_since) {
  const std::string& start = repository.start->commit;
  std::optional<std::string> head = head_commit(repository.top, home_.git_time());
  if (!head) return false;
  // HEAD has no commit the start has not: it is the start, or one of its ancestors.
  if (nothing_since || *head == start) return *head == start;
  Expected<bool> below = is_ancestor_commit(repository.top, start, *head, home_.git_time());
  return below && *below;
}

SessionLines SessionChangesByRepository::lines_unlike_others(Repository& repository, const std::string& location,
                                                             const std::string& file, SessionLines told,
                                                             std::span<const std::uint64_t> squashed) {
  told.whose_unsure = true;
  Expected<std::string> text = platform::read_regular_file(location);
  if (!text) return told;
  const std::vector<std::string_view> text_lines = lines_of_text(*text);
  std::vector<const std::unordered_set<std::string>*> others;
  for (const std::optional<OthersLines>* brought : {&brought_beside_head(repository), &brought_since_start(repository)}) {
    if (!*brought) continue;
    if (auto found = (*brought)->lines.find(file); found != (*brought)->lines.end()) others.push_back(&found->second);
  }
  std::vector<LineRange> kept;
  for (const LineRange& range : told.lines) {
    for (std::uint64_t line = range.start; line <= range.end && line <= text_lines.size(); ++line) {
      const bool another = std::any_of(others.begin(), others.end(), [&](const std::unordered_set<std::string>* set) {
        return brought_by_others(text_lines, line, set);
      });
      if (!another && !std::binary_search(squashed.begin(), squashed.end(), line)) append_line(kept, line);
    }
  }
  told.lines = std::move(kept);
  return told;
}

SessionLines SessionChangesByRepository::own_lines(Repository& repository, const std::string& location,
                                                   std::vector<LineRange> lines) {
  SessionLines told{std::move(lines), true, false, false};
  // Lines of a file Git does not know yet, or none at all, are the working tree's.
  const bool untracked = told.lines.size() == 1 && told.lines.front() == kWholeFile;
  if (repository.started_now || told.lines.empty() || untracked) return told;
  const Start& start = *repository.start;
  const std::string file = path_below_root(location, repository.top);
  const std::optional<std::vector<JudgedCommit>>& commits = commits_since_start(repository);
  const std::optional<OthersLines>& beside = brought_beside_head(repository);
  if (!commits || !beside) return lines_unlike_others(repository, location, file, std::move(told));
  auto any_of_them = [&](Whose whose) {
    return std::any_of(commits->begin(), commits->end(),
                       [&](const JudgedCommit& commit) { return commit.whose == whose; });
  };
  const auto brought_lines = beside->lines.find(file);
  const std::unordered_set<std::string>* brought =
      brought_lines == beside->lines.end() || brought_lines->second.empty() ? nullptr : &brought_lines->second;
  // A HEAD that left the start's line (a branch switched to) holds lines the start had not that
  // are older than the session.
  if (!repository.start_below_head) repository.start_below_head = start_below_head(repository, commits->empty());

  // A commit of the user's since the start may be a squash merge of a branch made before the
  // session: the lines where what its tip holds stands whole may be another's.
  std::optional<Expected<std::string>> text;
  std::vector<std::string_view> text_lines;
  auto read_text = [&]() -> bool {
    if (!text) {
      text = platform::read_regular_file(location);
      if (*text) text_lines = lines_of_text(**text);
    }
    return text->has_value();
  };
  std::vector<std::uint64_t> squashed;
  bool tips_unsure = false;
  if (any_of_them(Whose::session)) {
    const std::optional<TipsHeld>& tips = held_by_older_tips(repository, *commits);
    tips_unsure = !tips;
    const bool held_here = tips && std::any_of(tips->held.begin(), tips->held.end(), [&](const HunksHeld& tip) {
      return std::any_of(tip.files.begin(), tip.files.end(), [&](const auto& held) { return held.first == file; });
    });
    if (held_here) {
      if (!read_text()) return lines_unlike_others(repository, location, file, std::move(told));
      squashed = lines_squashed_in(tips->held, file, text_lines, told.lines);
    }
  }
  if (!any_of_them(Whose::another) && brought == nullptr && !beside->more && *repository.start_below_head &&
      squashed.empty()) {
    told.whose_unsure = tips_unsure || any_of_them(Whose::unsure);
    return told;
  }

  Expected<std::vector<LineOrigin>> origins = Error("the file could not be read");
  if (read_text()) {
    origins = working_tree_line_origins(repository.top, start.commit, file, **text, home_.kept_git_answers(),
                                        home_.git_time());
  }
  if (!origins) return lines_unlike_others(repository, location, file, std::move(told), squashed);
  // A line of the session's that another's commit beside HEAD brought too may have come from
  // there, as a squash merge brings it: that cannot be told.
  std::vector<LineRange> sessions, unsure;
  for (const LineOrigin& origin : *origins) {
    const Whose whose = whose_lines(origin.commit, *commits);
    if (whose == Whose::another) continue;
    for (std::uint64_t line = origin.lines.start; line <= origin.lines.end; ++line) {
      const bool left_out = brought_by_others(text_lines, line, brought) ||
                            std::binary_search(squashed.begin(), squashed.end(), line);
      if (left_out || whose == Whose::unsure) append_line(unsure, line);
      if (!left_out) append_line(sessions, line);
    }
  }
  told.whose_unsure = beside->more || tips_unsure || !common_lines(told.lines, unsure).empty();
  told.lines = common_lines(told.lines, sessions);
  return told;
}

void SessionChangesByRepository::remember(std::span<const std::string> files, SessionBegan began) {
  if (!session_) return;
  for (const std::string& file : files) {
    if (Repository* repository = repository_of(file)) start_of(*repository, began);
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
