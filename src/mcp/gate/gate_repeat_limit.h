#pragma once
// The gate's repeat limit: per repository, branch and agent session, how often each finding
// has been put in front of the agent. A finding shown `repeat_limit` times is held back for
// three days, then shown up to the limit once more and held back for good. Kept in memory only,
// by the server.

#include <compare>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace ravlet {
struct AnalysisReport;
class ScanContext;
}

namespace ravlet::mcp {

inline constexpr std::uint64_t kGateDeferralSeconds = 259'200;

struct GateKey {
  std::string root;    // canonical when it can be made so
  std::string branch;  // "unbranched" without one
  std::optional<std::string> session;
  friend auto operator<=>(const GateKey&, const GateKey&) = default;
};

struct Deferral {
  bool expires = true;      // false: held back for good
  std::uint64_t until = 0;  // UNIX seconds; read only when `expires`
};

struct GateState {
  std::unordered_map<std::string, std::uint64_t> report_counts;
  std::unordered_map<std::string, Deferral> deferrals;
  std::unordered_set<std::string> expired_once;
};

// The gate's keys (findings/finding_identity.h) of every finding of the report; findings that
// share a key give one element.
std::unordered_set<std::string> collect_report_keys(const AnalysisReport& report);

class GateRegistry {
 public:
  // Drops the findings held back for `key` at `now` from the report in place and returns how
  // many it dropped. Keys absent from this report lose their count, deferral and mark. What it
  // keeps is not counted as shown: an answer that shows nothing (the Stop hook's second call, which
  // the session memory answers) shows nothing.
  std::uint64_t apply(const GateKey& key, AnalysisReport& report, std::uint64_t limit, std::uint64_t now);
  // Counts one showing of every finding of `shown`, the findings an answer put in front of the agent.
  void count_shown(const GateKey& key, const AnalysisReport& shown);

 private:
  std::mutex mutex_;
  std::map<GateKey, GateState> states_;
};

// The whole step against the server's registry: the context's branch, its root made canonical,
// the wall clock. `session` is the gate's "session:{}" key.
std::uint64_t apply_repeat_limit(GateRegistry& registry, const ScanContext& context,
                                 const std::optional<std::string>& session, AnalysisReport& report,
                                 std::uint64_t limit);
// The findings of `shown` were put in front of the agent by the gate's answer.
void count_shown_findings(GateRegistry& registry, const ScanContext& context,
                          const std::optional<std::string>& session, const AnalysisReport& shown);

}  // namespace ravlet::mcp
