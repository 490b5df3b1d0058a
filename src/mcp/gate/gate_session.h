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

// The lines each edited file's repository changed since the agent's session started there: the
// commit HEAD named at the session's first gate call with edits in that repository (or, in one
// without a commit then, at the first call after one), kept in the event log of the call's home
// root. Git is asked in the repository the file lies in, a submodule or a repository nested in
// another too, each through the hardened runner and all within the call's one time limit. Lines
// that came with commits the session did not make are left out: a commit counts as the session's
// when the repository's user, as Git names one in a new commit there, is its author and committer,
// and it was committed since the session started. Where someone else's commits that HEAD does not
// have changed the file (a squash merge of their branch is committed by the user), the session's
// lines that they brought too are left out, and the gate says it guessed.
class SessionChangesByRepository {
 public:
  // `bound`: the top of the repository the gate was called in (the files placed lie below it);
  // `session`: the gate's "session:{}" key, without which nothing is kept; `records`: those of
  // the home root's log.
  SessionChangesByRepository(ServerScans& scans, const ScanContext& home, std::string bound,
                             const std::optional<std::string>& session, SessionRecords& records);

  // Of the file at `location` (resolved); nothing where Git cannot tell.
  std::optional<SessionLines> lines_of(const std::string& location);
  // Keeps HEAD as the session's start in each repository of `files` (resolved) that has none yet.
  void remember(std::span<const std::string> files);
  // Whether this call kept a start, which the session's next call must find in the log.
  bool kept_a_start() const { return kept_a_start_; }

 private:
  struct Repository {
    std::string top;
    std::optional<std::string> key;  // as the event log names it
    bool looked_up = false;
    std::optional<KeptSessionStart> start;
    bool started_now = false;  // HEAD is the start
    std::optional<Expected<DiffScope>> since_start;
    std::optional<Expected<DiffScope>> since_head;
    std::optional<Expected<std::vector<CommitSince>>> commits;  // by id
    std::optional<std::optional<CommitIdentity>> user;          // none inside: Git knows none
    std::map<std::string, std::optional<SessionLines>> files;  // by location, as told
  };

  Repository* repository_of(const std::string& location);
  const std::optional<KeptSessionStart>& start_of(Repository& repository);
  const Expected<DiffScope>& changed_since_head(Repository& repository);
  // `lines`, changed since the start, less those of commits that are not the session's.
  std::optional<SessionLines> own_lines(Repository& repository, const std::string& location,
                                        std::vector<LineRange> lines);
  const Expected<std::vector<CommitSince>>& commits_since_start(Repository& repository);
  // Whom Git names in a new commit there: two runs of Git, made once, and only once a commit must
  // be told.
  const std::optional<CommitIdentity>& user_of(Repository& repository);
  // The texts of the lines that commits beside HEAD another made brought to the file, and whether
  // more such commits than were read changed it; nothing where Git cannot tell.
  struct BroughtBeside {
    std::vector<std::string> lines;
    bool more = false;
  };
  std::optional<BroughtBeside> brought_beside_head(Repository& repository, const std::string& file);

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
