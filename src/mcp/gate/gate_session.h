#pragma once
// What the gate remembers of an agent session through the local metrics store: the findings it
// has already blocked on in this session and the commit the session's work started from in each
// repository (from the event log, so the memory outlives the server), and the findings that had
// been fixed on the current branch before.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "diff/git.h"
#include "findings/finding_identity.h"
#include "mcp/gate/agent_scope.h"
#include "metrics/baselines.h"
#include "metrics/event.h"

namespace ravlet {
struct AnalysisReport;
class ScanContext;
}

namespace ravlet::mcp {

struct ServerScans;

// The event's fingerprints when it is a gate block of `session` (absent matches only absent).
std::optional<std::vector<std::string>> session_blocked_fingerprints(const metrics::Event& event,
                                                                     const std::optional<std::string>& session);

// Where a session's work started in one repository, as the event log keeps it.
struct KeptSessionStart {
  std::string commit;
  std::uint64_t kept_at = 0;  // when the gate kept it, seconds since 1970
};

// What one root's event log keeps of an agent session (`session`: the gate's "session:{}" key,
// none for the calls without one): the findings it was blocked on and where its work started.
// The log is read once, when first asked, and only the session's own records are parsed.
class SessionRecords {
 public:
  SessionRecords(std::string root, std::optional<std::string> session);

  const std::set<std::string>& blocked_fingerprints();
  // The first start kept for `repository` (none: the repository the gate was called in; see
  // `metrics::GateSessionEvent`). The log is the repository's to write: only a commit id counts.
  std::optional<KeptSessionStart> start_of(const std::optional<std::string>& repository);

 private:
  void load();

  std::string root_;
  std::optional<std::string> session_;
  bool loaded_ = false;
  // A start the log keeps, and the repository it was kept for (none: the gate's own).
  struct RecordedStart {
    std::optional<std::string> repository;
    KeptSessionStart start;
  };

  std::set<std::string> blocked_;
  std::vector<RecordedStart> starts_;
};

// Drops the findings this session has already been blocked on; returns how many are left.
std::uint64_t count_unblocked_findings(SessionRecords& records, AnalysisReport& report);

// The lines each edited file's repository changed since the agent's session started there. Where
// the session started is where HEAD stood when its transcript's first dated entry was written, as
// HEAD's reflog tells; without a dated entry, the commit HEAD named at the session's first gate
// call with edits in that repository (or, in one without a commit then, at the first call after
// one), kept in the event log of the call's home root, which is also what is taken, and said to be
// a guess, where the reflog cannot tell. Git is asked in the repository the file lies in, a
// submodule or a repository nested in another too, each through the hardened runner, all within the
// call's one time limit, and with as many runs for one file as for many: each question is asked
// once per repository, and only blame, which knows one file, runs per file, and only where some
// commit since the start is shown to be another's. No walk of history reaches before the session's
// start.
// A line since the start is the session's unless Git shows it to be another's: one a commit
// brought that was committed before the session began, or that someone other than the repository's
// user (as Git names one in a new commit there, by name or e-mail) committed, or that the user
// committed for another author by taking it from elsewhere (a cherry-pick, `git am`, a rebase), as
// HEAD's reflog tells; or a line of the session that another's commit beside HEAD brought too, as a
// squash merge brings it. Lines taken as the session's where that could not be told, and those
// left out for their likeness to another's, are said to be a guess.
class SessionChangesByRepository {
 public:
  // Whose lines a commit gave, as far as Git can tell.
  enum class Whose : std::uint8_t { session, another, unsure };

  // `bound`: the top of the repository the gate was called in (the files placed lie below it);
  // `session`: the gate's "session:{}" key, without which nothing is kept; `records`: those of
  // the home root's log.
  SessionChangesByRepository(ServerScans& scans, const ScanContext& home, std::string bound,
                             const std::optional<std::string>& session, SessionRecords& records);

  // Of the file at `location` (resolved); nothing where Git cannot tell.
  std::optional<SessionLines> lines_of(const std::string& location, SessionBegan began);
  // Keeps the session's start in each repository of `files` (resolved) that has none kept yet.
  void remember(std::span<const std::string> files, SessionBegan began);
  // Whether this call kept a start, which the session's next call must find in the log.
  bool kept_a_start() const { return kept_a_start_; }

 private:
  struct Start {
    std::string commit;
    // When the session began, seconds since 1970: commits made before are not the session's.
    std::uint64_t began = 0;
    // Where HEAD stood then: told by its reflog, or could not be told where the transcript said when
    // the session began (neither: no time was said, and it is where the first call found HEAD).
    bool told = false;
    bool guessed = false;
  };
  // What HEAD's reflog tells since the session began: where HEAD stood then, and how each commit
  // HEAD named since came to it (true: made there by `git commit`).
  struct HeadHistory {
    std::optional<std::string> start;
    std::unordered_map<std::string, bool> made_here;
  };
  // The texts of the lines that commits shown to be another's added, by the file's path below the
  // top; whether there were more such commits than were read.
  struct OthersLines {
    std::unordered_map<std::string, std::unordered_set<std::string>> lines;
    bool more = false;
  };
  // What the branches whose tips were committed before the session began hold that the start has
  // not, in the files changed since the start.
  struct TipsHeld {
    std::vector<HunksHeld> held;
  };
  // A commit since the session's start, and whose its lines are.
  struct JudgedCommit {
    std::string id;
    Whose whose = Whose::unsure;
  };
  struct Repository {
    std::string top;
    std::optional<std::string> key;  // as the event log names it
    bool looked_up = false;
    std::optional<Start> start;
    bool started_now = false;  // HEAD is the start
    std::optional<std::optional<HeadHistory>> history;  // none inside: Git cannot tell
    std::optional<Expected<DiffScope>> since_start;
    std::optional<Expected<DiffScope>> since_head;
    std::optional<std::optional<std::vector<JudgedCommit>>> commits;  // by id; none inside: Git cannot tell
    std::optional<std::optional<CommitIdentity>> user;                // none inside: Git knows none
    // Beside HEAD since the session began, and of the commits since the start that are another's;
    // none inside: Git cannot tell.
    std::optional<std::optional<OthersLines>> beside;
    std::optional<std::optional<OthersLines>> others_since;
    std::optional<std::optional<TipsHeld>> tips;  // none inside: Git cannot tell
    std::optional<bool> start_below_head;
    std::map<std::string, std::optional<SessionLines>> files;  // by location, as told
  };

  Repository* repository_of(const std::string& location);
  const std::optional<Start>& start_of(Repository& repository, SessionBegan began);
  // HEAD's reflog read once for the call, bounded by `began`.
  const std::optional<HeadHistory>& history_of(Repository& repository, std::uint64_t began);
  const Expected<DiffScope>& changed_since_head(Repository& repository);
  // `lines`, changed since the start, less those Git shows to be another's.
  SessionLines own_lines(Repository& repository, const std::string& location, std::vector<LineRange> lines);
  // Where Git cannot tell which lines are another's: `told` less the lines whose text another's
  // commits since the session began brought, and less `squashed`, a guess.
  SessionLines lines_unlike_others(Repository& repository, const std::string& location, const std::string& file,
                                   SessionLines told, std::span<const std::uint64_t> squashed = {});
  // The commits since the start, each judged, sorted by id.
  const std::optional<std::vector<JudgedCommit>>& commits_since_start(Repository& repository);
  // Whom Git names in a new commit there: two runs of Git, made once, and only once a commit must
  // be told.
  const std::optional<CommitIdentity>& user_of(Repository& repository);
  const std::optional<OthersLines>& brought_beside_head(Repository& repository);
  const std::optional<OthersLines>& brought_since_start(Repository& repository);
  // A squash merge brings what a branch holds with a commit of the user's. Asked only where the
  // user committed since the start (`commits`), of the tips committed before the session began:
  // those committed since are the commits beside HEAD, and no tip from before holds a commit of
  // the session's.
  const std::optional<TipsHeld>& held_by_older_tips(Repository& repository, const std::vector<JudgedCommit>& commits);
  // Whether HEAD is the start or has it among its ancestors (false where Git cannot tell);
  // `nothing_since`: HEAD has no commit the start has not.
  bool start_below_head(Repository& repository, bool nothing_since);

  ServerScans& scans_;
  const ScanContext& home_;
  std::string bound_;
  const std::optional<std::string>& session_;
  SessionRecords& records_;
  bool kept_a_start_ = false;
  std::map<std::string, Repository> repositories_;                   // by top
  std::unordered_map<std::string, std::optional<std::string>> tops_;  // folder to its repository's top
};

// The labels of the shown findings that `history` says were fixed before.
std::vector<std::string> regressed_finding_labels(const metrics::HistoryMap& history, const IdentitiesByPillar& shown);

}  // namespace ravlet::mcp
