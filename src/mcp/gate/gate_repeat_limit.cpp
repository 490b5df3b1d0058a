/*
 * Hides findings the agent has already been shown too often, keeping state per root, branch and
 * session in the registry's in-memory map. `apply` computes each finding's identity key in walk
 * order and drops stored state for keys missing from this report. It then walks the report with
 * `retain`, where `admit_or_defer` keeps or drops each finding. Counts rise only in `count_shown`,
 * which is given what an answer actually showed. Both public steps hold the registry's mutex while
 * they touch its state.
 */
#include "mcp/gate/gate_repeat_limit.h"

#include <chrono>
#include <limits>
#include <utility>
#include <vector>

#include "findings/finding_identity.h"
#include "platform/paths.h"
#include "reporter/report_walk.h"
#include "scan_context/scan_context.h"

namespace ravlet::mcp {
namespace {

// Clamps at the maximum instead of wrapping, so a `now` near the top of the range still gives a
// deadline after it, not one in the past.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The working state of one `apply` call: the stored state for the key, the clock and limit it
// judges by, and how many findings it has dropped.
struct Decision {
  GateState& state;
  std::uint64_t now = 0;
  std::uint64_t limit = 0;
  std::uint64_t removed = 0;
  // Findings kept in this run per key: two findings with one key are two showings if shown.
  std::unordered_map<std::string, std::uint64_t> kept = {};
};

// Keep or drop one finding, by its identity key. A finding kept is not yet shown: `count_shown`
// counts it once an answer shows it.
bool admit_or_defer(Decision& decision, const std::string& key) {
  GateState& state = decision.state;
  // A held-back finding stays dropped while its deferral is permanent or unexpired. Once the
  // deferral expires, the finding is shown again from a count of zero and marked in
  // `expired_once`, so reaching the limit a second time defers it for good.
  if (auto deferral = state.deferrals.find(key); deferral != state.deferrals.end()) {
    if (!deferral->second.expires || decision.now < deferral->second.until) {
      ++decision.removed;
      return false;
    }
    state.deferrals.erase(deferral);
    state.expired_once.insert(key);
    state.report_counts[key] = 0;
    ++decision.kept[key];
    return true;
  }
  // `operator[]` creates a zero count for a key never seen. Example with limit 2 and a stored
  // count of 1: the key's first finding is kept (1+0<2), and the second sees 1+1 and is deferred.
  // Any later finding with that key is then dropped by the deferral branch. A limit of 0 defers
  // every finding not already held back.
  const std::uint64_t count = state.report_counts[key];
  std::uint64_t& kept = decision.kept[key];
  if (count + kept < decision.limit) {
    ++kept;
    return true;
  }
  if (state.expired_once.contains(key)) {
    state.deferrals[key] = Deferral{false, 0};
  } else {
    state.deferrals[key] = Deferral{true, saturating_add(decision.now, kGateDeferralSeconds)};
  }
  ++decision.removed;
  return false;
}

struct GateKeyOf {
  std::string_view root;
  std::string operator()(const CycleFinding& finding) const { return cycle_finding_key(finding, root); }
  std::string operator()(const DeadCodeFinding& finding) const { return dead_code_finding_key(finding, root); }
  std::string operator()(const BoundaryViolation& finding) const { return boundary_finding_key(finding, root); }
  std::string operator()(const CloneGroup& finding) const { return duplication_finding_key(finding, root); }
  std::string operator()(const SmellFinding& finding) const { return smell_finding_key(finding, root); }
};

// The key of each finding in walk order.
std::vector<std::string> keys_in_walk_order(const AnalysisReport& report) {
  std::vector<std::string> keys;
  keys.reserve(count_findings(report));
  const GateKeyOf key_of{report.root};
  for_each_section(report, [&](Pillar, const auto& list) {
    for (const auto& finding : list) keys.push_back(key_of(finding));
  });
  return keys;
}

template <typename Map>
void keep_only(Map& map, const std::unordered_set<std::string>& keys) {
  std::erase_if(map, [&](const auto& entry) { return !keys.contains(entry.first); });
}

std::uint64_t wall_clock_seconds() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  // A clock set before 1970 reads as 0 rather than wrapping to a huge unsigned value.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

}  // namespace

std::unordered_set<std::string> collect_report_keys(const AnalysisReport& report) {
  std::vector<std::string> keys = keys_in_walk_order(report);
  return std::unordered_set<std::string>(std::make_move_iterator(keys.begin()), std::make_move_iterator(keys.end()));
}

std::uint64_t GateRegistry::apply(const GateKey& key, AnalysisReport& report, std::uint64_t limit,
                                  std::uint64_t now) {
  const std::vector<std::string> keys = keys_in_walk_order(report);
  const std::unordered_set<std::string> present(keys.begin(), keys.end());
  std::lock_guard lock(mutex_);
  GateState& state = states_[key];
  // A finding absent from one report loses its count and deferral, so if it comes back it starts
  // fresh.
  keep_only(state.report_counts, present);
  keep_only(state.deferrals, present);
  std::erase_if(state.expired_once, [&](const std::string& entry) { return !present.contains(entry); });

  Decision decision{state, now, limit, 0};
  std::size_t next = 0;
  // `keys[next++]` pairs findings with keys by position, so `retain` must call the predicate once
  // per finding, in the order `for_each_section` walked them.
  retain(report, [&](const auto&) { return admit_or_defer(decision, keys[next++]); });
  return decision.removed;
}

void GateRegistry::count_shown(const GateKey& key, const AnalysisReport& report) {
  const std::vector<std::string> keys = keys_in_walk_order(report);
  std::lock_guard lock(mutex_);
  GateState& state = states_[key];
  // A key shared by two shown findings is counted twice, matching how `kept` counts them.
  for (const std::string& shown : keys) ++state.report_counts[shown];
}

namespace {

GateKey gate_key(const ScanContext& context, const std::optional<std::string>& session) {
  GateKey key;
  key.branch = context.branch().get().value_or("unbranched");
  // The canonical root lets two spellings of one folder share a state; a root that cannot be
  // resolved is used as given.
  Expected<std::string> canonical = platform::canonical_path(context.root());
  key.root = canonical ? std::move(*canonical) : context.root();
  key.session = session;
  return key;
}

}  // namespace

std::uint64_t apply_repeat_limit(GateRegistry& registry, const ScanContext& context,
                                 const std::optional<std::string>& session, AnalysisReport& report,
                                 std::uint64_t limit) {
  return registry.apply(gate_key(context, session), report, limit, wall_clock_seconds());
}

void count_shown_findings(GateRegistry& registry, const ScanContext& context,
                          const std::optional<std::string>& session, const AnalysisReport& shown) {
  registry.count_shown(gate_key(context, session), shown);
}

}  // namespace ravlet::mcp
