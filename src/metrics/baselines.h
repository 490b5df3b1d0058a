#pragma once
// Per-branch baselines of open findings in last-scan.json, and the comparison that counts
// resolved and reintroduced findings per detector.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "metrics/event.h"
#include "metrics/identity.h"
#include "util/error.h"

namespace ravlet::metrics {

inline constexpr std::uint64_t HISTORY_RETENTION_SECS = 2'592'000;
inline constexpr std::size_t MAX_TRACKED_BRANCHES = 12;

struct AgedEntry {
  std::uint64_t first_seen = 0;
  Label label;
  Detector detector;  // stored as "class"
  friend bool operator==(const AgedEntry&, const AgedEntry&) = default;
};

struct ResolvedRecord {
  Detector detector;  // stored as "class"
  std::uint64_t resolved_ts = 0;
  friend bool operator==(const ResolvedRecord&, const ResolvedRecord&) = default;
};

using PrintsMap = std::map<Pillar, std::map<std::string, AgedEntry>>;
using HistoryMap = std::map<std::string, ResolvedRecord>;

struct BranchEntry {
  std::uint64_t updated = 0;
  PrintsMap prints;
  HistoryMap history;
  // `baseline_version` of the build that wrote the entry; none from versions that wrote none.
  std::optional<std::string> version;
  friend bool operator==(const BranchEntry&, const BranchEntry&) = default;
};

struct BranchBaselines {
  std::map<std::string, BranchEntry> branches;
  friend bool operator==(const BranchBaselines&, const BranchBaselines&) = default;
};

struct BranchDiff {
  PrintsMap prints;
  DetectorStats resolved;
  DetectorStats reintroduced;
  HistoryMap history;
};

using TriagedSet = std::set<std::string>;

// The program's version and its detectors' generation, as the branch entries a build writes
// record them: "0.3.1+detectors.1".
std::string baseline_version();

BranchBaselines load_last_scan(const std::string& root);
std::optional<BranchEntry> take_branch_entry(BranchBaselines& baselines, const std::string& branch);
std::optional<PrintsMap> branch_prints(const std::string& root, const std::string& branch);
HistoryMap previous_branch_history(const std::string& root, const std::string& branch);

BranchDiff diff_branch_fingerprints(const PrintsMap& previous, const IdentitiesByPillar& current,
                                    const HistoryMap& previous_history, std::uint64_t now,
                                    const TriagedSet& triaged);
// The comparison with the branch's entry, none when it has none. An entry that another build's
// detectors wrote is taken over: the current findings become the baseline, keeping the age of
// those it held, and nothing counts as resolved or reintroduced, since what the one reported and
// the other does not tells the builds apart, not the code.
BranchDiff compare_with_branch_entry(const std::optional<BranchEntry>& previous, const IdentitiesByPillar& current,
                                     std::uint64_t now, const TriagedSet& triaged);

std::string last_scan_to_json(const BranchBaselines& baselines);
std::optional<BranchBaselines> parse_last_scan(std::string_view text);

// Call only while holding last-scan.lock. True when written; false when the expected stamp no
// longer matches the branch's entry.
Expected<bool> save_last_scan(const std::string& root, const std::string& branch, PrintsMap prints,
                              HistoryMap history, std::uint64_t updated, std::optional<std::uint64_t> expected);
Expected<bool> save_last_scan_locked(const std::string& root, const std::string& branch, std::uint64_t expected,
                                     const PrintsMap& prints, const HistoryMap& history, std::uint64_t now);

// Fills the two slots only once the new baseline is saved; they are left empty otherwise.
std::optional<Error> record_scan_fingerprints(const std::string& root, const std::string& branch, std::uint64_t now,
                                              const IdentitiesByPillar& current, const TriagedSet& triaged,
                                              DetectorStats& resolved, DetectorStats& reintroduced);

}  // namespace ravlet::metrics
