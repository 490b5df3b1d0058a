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
#include "util/utf8_text.h"

namespace ravlet::mcp {
namespace {

// Whose lines a commit gave, as far as Git can tell.
enum class Whose : std::uint8_t { session, another, unsure };

bool is_not_committed(std::string_view commit) {
  return std::all_of(commit.begin(), commit.end(), [](char c) { return c == '0'; });
}

// A commit is the session's when the repository's user made it since the session started: its
// author and committer are whom Git names in a new commit there, and it was committed after the
// start was kept. An amend, a fixup squashed in, a rebase of the session's own commits commit
// anew and keep the user as author; a teammate's commit, merged, pulled, rebased onto or
// cherry-picked, names the teammate as author, and the user's own from before the session were
// committed before it. Where Git knows no user, no commit can be told.
Whose whose_commit(const CommitSince& commit, const std::optional<CommitIdentity>& user, std::uint64_t kept_at) {
  if (!user) return Whose::unsure;
  return commit.made_by == *user && commit.commit_time >= kept_at ? Whose::session : Whose::another;
}

// `commit` gave lines of the working tree since the session's start; `commits`, by id, are those
// made since.
Whose whose_lines(const std::string& commit, const std::vector<CommitSince>& commits,
                  const std::optional<CommitIdentity>& user, std::uint64_t kept_at) {
  if (commit.empty()) return Whose::another;
  if (is_not_committed(commit)) return Whose::session;
  auto found = std::lower_bound(commits.begin(), commits.end(), commit,
                                [](const CommitSince& since, const std::string& id) { return since.id < id; });
  if (found == commits.end() || found->id != commit) return Whose::another;
  return whose_commit(*found, user, kept_at);
}

// How many commits beside HEAD that another made in a file are read for the lines they brought.
constexpr std::size_t kMostCommitsBeside = 8;

// `text` cut into its lines, each without its line end, the first at index 0.
std::vector<std::string_view> lines_of_text(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(std::min(end + 1, text.size()));
  }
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

const std::optional<KeptSessionStart>& SessionChangesByRepository::start_of(Repository& repository) {
  if (repository.looked_up || !session_) return repository.start;
  repository.looked_up = true;
  repository.start = records_.start_of(repository.key);
  if (repository.start) return repository.start;
  // This call is the session's first with edits in this repository: its work there starts at HEAD.
  std::optional<std::string> head = head_commit(repository.top, home_.git_time());
  if (!head || !record_gate_session_start(scans_, home_, *session_, *head, repository.key)) return repository.start;
  repository.start = KeptSessionStart{std::move(*head), metrics::unix_now_secs()};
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

std::optional<SessionLines> SessionChangesByRepository::lines_of(const std::string& location) {
  Repository* repository = repository_of(location);
  if (repository == nullptr) return std::nullopt;
  if (auto told = repository->files.find(location); told != repository->files.end()) return told->second;
  std::optional<SessionLines> lines;
  if (const std::optional<KeptSessionStart>& start = start_of(*repository)) {
    if (!repository->since_start) {
      repository->since_start =
          diff_against_commit(repository->top, start->commit, home_.kept_git_answers(), home_.git_time());
    }
    if (const Expected<DiffScope>& since_start = *repository->since_start) {
      lines = own_lines(*repository, location, ranges_in(*since_start, location));
    }
  }
  if (!lines) {
    const Expected<DiffScope>& since_head = changed_since_head(*repository);
    if (since_head) lines = SessionLines{ranges_in(*since_head, location), false, false};
  }
  repository->files.emplace(location, lines);
  return lines;
}

const Expected<std::vector<CommitSince>>& SessionChangesByRepository::commits_since_start(Repository& repository) {
  if (!repository.commits) {
    repository.commits = commits_since(repository.top, repository.start->commit, home_.git_time());
    if (*repository.commits) {
      std::sort((*repository.commits)->begin(), (*repository.commits)->end(),
                [](const CommitSince& a, const CommitSince& b) { return a.id < b.id; });
    }
  }
  return *repository.commits;
}

const std::optional<CommitIdentity>& SessionChangesByRepository::user_of(Repository& repository) {
  if (!repository.user) {
    Expected<CommitIdentity> user = new_commit_identity(repository.top, home_.git_time());
    repository.user = user ? std::optional<CommitIdentity>(std::move(*user)) : std::nullopt;
  }
  return *repository.user;
}

std::optional<SessionChangesByRepository::BroughtBeside> SessionChangesByRepository::brought_beside_head(
    Repository& repository, const std::string& file) {
  const KeptSessionStart& start = *repository.start;
  Expected<std::vector<CommitSince>> beside =
      commits_beside_head(repository.top, start.commit, file, kMostCommitsBeside, home_.git_time());
  if (!beside) return std::nullopt;
  BroughtBeside brought;
  brought.more = beside->size() > kMostCommitsBeside;
  for (std::size_t index = 0; index < std::min(beside->size(), kMostCommitsBeside); ++index) {
    const CommitSince& commit = (*beside)[index];
    if (whose_commit(commit, user_of(repository), start.kept_at) == Whose::session) continue;
    Expected<std::vector<std::string>> lines =
        lines_a_commit_added(repository.top, commit.id, file, home_.git_time());
    if (!lines) return std::nullopt;
    brought.lines.insert(brought.lines.end(), std::make_move_iterator(lines->begin()),
                         std::make_move_iterator(lines->end()));
  }
  return brought;
}

std::optional<SessionLines> SessionChangesByRepository::own_lines(Repository& repository, const std::string& location,
                                                                  std::vector<LineRange> lines) {
  SessionLines told{std::move(lines), true, false};
  // Lines of a file Git does not know yet, or none at all, are the working tree's.
  const bool untracked = told.lines.size() == 1 && told.lines.front() == kWholeFile;
  if (repository.started_now || told.lines.empty() || untracked) return told;
  const KeptSessionStart& start = *repository.start;
  const Expected<std::vector<CommitSince>>& listed = commits_since_start(repository);
  if (!listed) return std::nullopt;
  const std::vector<CommitSince>& commits = *listed;
  const std::optional<CommitIdentity>& user = commits.empty() ? std::nullopt : user_of(repository);
  const bool all_the_sessions = std::all_of(commits.begin(), commits.end(), [&](const CommitSince& commit) {
    return whose_commit(commit, user, start.kept_at) == Whose::session;
  });
  const std::string file = path_below_root(location, repository.top);
  const std::optional<BroughtBeside> beside = brought_beside_head(repository, file);
  if (!beside) return std::nullopt;
  if (all_the_sessions && beside->lines.empty() && !beside->more) return told;

  Expected<std::string> text = platform::read_regular_file(location);
  if (!text) return std::nullopt;
  Expected<std::vector<LineOrigin>> origins =
      working_tree_line_origins(repository.top, start.commit, file, *text, home_.kept_git_answers(), home_.git_time());
  if (!origins) return std::nullopt;
  // A line of the session's that another's commit beside HEAD brought too may have come from
  // there, as a squash merge brings it: that cannot be told. A blank line tells nothing.
  const std::vector<std::string_view> text_lines = lines_of_text(*text);
  const std::unordered_set<std::string_view> brought(beside->lines.begin(), beside->lines.end());
  auto brought_here = [&](std::uint64_t line) {
    if (line == 0 || line > text_lines.size()) return false;
    const std::string_view text_line = text_lines[line - 1];
    return !trim_white_space(text_line).empty() && brought.contains(text_line);
  };
  std::vector<LineRange> sessions, unsure;
  for (const LineOrigin& origin : *origins) {
    const Whose whose = whose_lines(origin.commit, commits, user, start.kept_at);
    if (whose == Whose::unsure) unsure.push_back(origin.lines);
    if (whose != Whose::session) continue;
    for (std::uint64_t line = origin.lines.start; line <= origin.lines.end; ++line) {
      std::vector<LineRange>& into = brought_here(line) ? unsure : sessions;
      if (!into.empty() && into.back().end + 1 == line) {
        into.back().end = line;
      } else {
        into.push_back(LineRange{line, line});
      }
    }
  }
  std::sort(unsure.begin(), unsure.end(), [](const LineRange& a, const LineRange& b) { return a.start < b.start; });
  told.others_left_out = beside->more || !common_lines(told.lines, unsure).empty();
  told.lines = common_lines(told.lines, sessions);
  return told;
}

void SessionChangesByRepository::remember(std::span<const std::string> files) {
  if (!session_) return;
  for (const std::string& file : files) {
    if (Repository* repository = repository_of(file)) start_of(*repository);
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
