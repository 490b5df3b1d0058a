#pragma once
// What the gate remembers of an agent session through the local metrics store: the findings it
// has already blocked on in this session and the commit the session's work started from in each
// repository (from the event log, so the memory outlives the server), and the findings that had
// been fixed on the current branch before.

#include <cstdint>
#include <map>
#include <memory>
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

// Whose the lines of the files the gate asks about are, in each file's repository, a submodule or a
// repository nested in another too. Every line changed since the agent's session started there is
// the session's, unless Git shows it to be another's:
// - a line a commit brought that was committed before the session began, or that someone other
//   than the repository's user committed (the user as Git names one in a new commit there, by name
//   or e-mail), or that the user committed while none of the agent's turns ran, or for another
//   author by taking it from elsewhere (a cherry-pick, `git am`, a rebase), as HEAD's reflog tells;
// - a line inside a place where a hunk stands whole (`lines_like`) that another's work beside HEAD
//   added, or that a branch from before the session added itself, as a squash merge brings it;
// but a line inside a place where a text the transcript's own records wrote stands whole stays the
// agent's, whatever commit carries it.
// Where the session started is where HEAD stood when its transcript's first dated entry was
// written, as HEAD's reflog tells; without a dated entry, the commit HEAD named at the session's
// first gate call with edits in that repository (or, in one without a commit then, at the first
// call after one), kept in the event log of the call's home root, which is also what is taken,
// and said to be a guess, where the reflog cannot tell. Lines taken as the session's where whose
// they are could not be told, and those left out for their likeness to another's, are said to be
// a guess.
// Each fact of a repository is asked of Git once, for all the files asked about there, through the
// hardened runner and within the call's one time limit; only blame, which knows one file, runs per
// file, and only where a line of the session's stands among the lines another's commit since the
// start added, or HEAD left the start's line. No walk of history reaches before the session's
// start but that to where a branch from before the session left it, and only for a branch that
// holds a hunk standing whole about some of the session's lines.
class SessionChangesByRepository {
 public:
  // `bound`: the top of the repository the gate was called in (the files placed lie below it);
  // `session`: the gate's "session:{}" key, without which nothing is kept; `records`: those of
  // the home root's log.
  SessionChangesByRepository(ServerScans& scans, const ScanContext& home, std::string bound,
                             const std::optional<std::string>& session, SessionRecords& records);
  ~SessionChangesByRepository();

  // Of each file (resolved).
  LinesByFile lines_of(std::span<const FileToPlace> files, const SessionTimeline& timeline);
  // Keeps the session's start in each repository of `files` (resolved) that has none kept yet.
  void remember(std::span<const std::string> files, const SessionTimeline& timeline);
  // Whether this call kept a start, which the session's next call must find in the log.
  bool kept_a_start() const { return kept_a_start_; }

  struct Repository;

 private:
  Repository* repository_of(const std::string& location);
  // Where the session started in the repository, looked up once.
  void look_up_start(Repository& repository, std::optional<std::uint64_t> began);

  ServerScans& scans_;
  const ScanContext& home_;
  std::string bound_;
  const std::optional<std::string>& session_;
  SessionRecords& records_;
  bool kept_a_start_ = false;
  std::map<std::string, std::unique_ptr<Repository>> repositories_;      // by top
  std::unordered_map<std::string, std::optional<std::string>> tops_;  // folder to its repository's top
};

// The labels of the shown findings that `history` says were fixed before.
std::vector<std::string> regressed_finding_labels(const metrics::HistoryMap& history, const IdentitiesByPillar& shown);

}  // namespace ravlet::mcp
