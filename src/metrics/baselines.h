#pragma once
// Per-branch baselines of open findings in last-scan.json, and the comparison that counts
// resolved and reintroduced findings per detector.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "metrics/event.h"
#include "metrics/identity.h"
#include "util/error.h"

namespace ravlet::metrics {

inline constexpr std::uint64_t HISTORY_RETENTION_SECS = 2'592'000;
inline constexpr std::size_t MAX_TRACKED_BRANCHES = 12;
inline constexpr std::string_view kLastScanFile = "last-scan.json";

// A finding as earlier versions named it, where they named one of its modules otherwise.
struct RenamedEntry {
  std::string print;
  Label label;
  friend bool operator==(const RenamedEntry&, const RenamedEntry&) = default;
};

struct AgedEntry {
  std::uint64_t first_seen = 0;
  Label label;
  Detector detector;  // stored as "class"
  // `FindingIdentity::renamed_from`, so that what earlier versions left under that name (a
  // verdict, an accept text, a gate record) still finds the finding where no scan runs; none from
  // versions that kept none.
  std::optional<RenamedEntry> renamed_from{};
  friend bool operator==(const AgedEntry&, const AgedEntry&) = default;
};

struct ResolvedRecord {
  Detector detector;  // stored as "class"
  std::uint64_t resolved_ts = 0;
  // The commit HEAD named at the scan that found the finding gone; none from versions that wrote
  // none. Nothing here reads it: it is kept for earlier versions, which judge by it whether a fix
  // reached another branch through Git.
  std::optional<std::string> head;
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
  // `LedgerKey::findings_config` of the scans the entry holds; none from versions that wrote none.
  std::optional<std::uint64_t> config;
  // The commit HEAD named at the entry's last scan; none from versions that wrote none.
  std::optional<std::string> head;
  friend bool operator==(const BranchEntry&, const BranchEntry&) = default;
};

// The event of the last booking, saved with the ledger that assumes it and appended to the log
// after it: a process killed between the two leaves it for the next writer to append.
struct LedgerBooking {
  Event event;
  // Where the log ended before the event was appended (`LogMark`).
  std::uint64_t log_bytes = 0;
  std::string log_tail;
  friend bool operator==(const LedgerBooking&, const LedgerBooking&) = default;
};

struct BranchBaselines {
  std::map<std::string, BranchEntry> branches;
  std::optional<LedgerBooking> booking;
  friend bool operator==(const BranchBaselines&, const BranchBaselines&) = default;
};

struct BranchDiff {
  PrintsMap prints;
  DetectorStats resolved;
  DetectorStats reintroduced;
  HistoryMap history;
  // The fingerprint texts of the findings counted in `resolved`.
  std::vector<std::string> fixed;
  // The fingerprint texts of the findings counted in `reintroduced`.
  std::vector<std::string> back;
};

// Fingerprint texts of findings the user judged false positives: one that leaves the code was no
// fix. A `debt` finding that leaves is one.
using DismissedFindings = std::set<std::string>;

// What a branch's ledger is kept under besides the build: the configuration that decides which
// findings there are (`findings_config_hash`), taken with the scan's own duplication threshold.
struct LedgerKey {
  std::uint64_t findings_config = 0;
  // The scan ran with options of its own call (a threshold other than the configured one).
  bool own_options = false;
};

// How a scan meets its branch's ledger.
enum class Booking {
  // Same build and key: what left the code is fixed, what came back reintroduced.
  counted,
  // Another build or configuration: the scan's findings become the ledger, keeping the age of
  // those it held, and nothing counts, since the difference tells the builds or configurations
  // apart, not the code.
  taken_over,
  // A branch's first scan, compared with the ledger of the branch it came from: a finding among
  // that ledger's fixes found again has come back, and what the scan lacks of its findings counts
  // nothing, since that ledger may have been scanned long before the branch was made.
  branched,
  // A scan with its own options meets a ledger kept under others: it counts nothing and leaves
  // the ledger as it was, so that the next scan under the ledger's options counts what changed.
  left,
};
// `entry`: the branch's, none when it has none.
Booking booking_for(const BranchEntry* entry, const LedgerKey& key);

// One comparison of a scan's findings with a ledger.
struct Comparison {
  std::uint64_t now = 0;
  Booking booking = Booking::counted;  // not `left`
  // The commit HEAD named at the scan, which the new history records keep.
  std::optional<std::string> head;
  DismissedFindings dismissed;
  // Findings another branch's history holds as fixed within HISTORY_RETENTION_SECS: one that
  // leaves here is that same fix reaching this branch, whatever commits carry it, so it leaves
  // uncounted (and is remembered as gone).
  std::set<std::string> fixed_elsewhere;
};

// Whether a history keeps `record` at `now`: within HISTORY_RETENTION_SECS of the fix, before or
// after it. A fix dated ahead of this clock (another's clock ran ahead, or the store came from
// elsewhere) is as far from `now` as its date says, not a fix of this second.
bool still_remembered(const ResolvedRecord& record, std::uint64_t now);

// The program's version and its detectors' generation, as the branch entries a build writes
// record them: "0.3.1+detectors.5".
std::string baseline_version();

// For a reader that takes no lock: empty when the file is missing, cannot be read or parsed, or
// lies past a folder that is a symbolic link.
BranchBaselines load_last_scan(const std::string& root);
// For a writer holding last-scan.lock: a damaged file is kept aside first (`keep_damaged_file`);
// one that cannot be kept is an error, and must stay.
Expected<BranchBaselines> load_last_scan_for_update(const std::string& root);
std::optional<BranchEntry> take_branch_entry(BranchBaselines& baselines, const std::string& branch);
std::optional<PrintsMap> branch_prints(const std::string& root, const std::string& branch);

BranchDiff diff_branch_fingerprints(const PrintsMap& previous, const IdentitiesByPillar& current,
                                    const HistoryMap& previous_history, std::uint64_t now,
                                    const DismissedFindings& dismissed);
BranchDiff compare_with_ledger(const PrintsMap& previous, const HistoryMap& previous_history,
                               const IdentitiesByPillar& current, const Comparison& comparison);

std::string last_scan_to_json(const BranchBaselines& baselines);
std::optional<BranchBaselines> parse_last_scan(std::string_view text);

// Writes the whole file, keeping the `MAX_TRACKED_BRANCHES` most recently updated entries. Call
// only while holding last-scan.lock.
Status save_last_scan(const std::string& root, BranchBaselines baselines);

}  // namespace ravlet::metrics
