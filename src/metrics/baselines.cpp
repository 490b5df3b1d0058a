/*
 * Reads and writes last-scan.json through per-type field tables, and compares a scan's findings
 * with a branch's ledger. The lock-free loader turns any failure into empty baselines, the update
 * loader sets a damaged file aside first, and `save_last_scan` drops the least recently updated
 * branches past the limit before writing the whole file. `compare_with_ledger` touches no file: it
 * keeps each finding's first-seen time, also across earlier names, and moves findings between the
 * open lists and the history of fixes, counting per detector as the booking allows.
 */
#include "metrics/baselines.h"

#include <algorithm>
#include <set>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "metrics/record_json.h"
#include "metrics/store_dir.h"
#include "platform/store_files.h"
#include "util/json_read.h"
#include "util/program_version.h"

namespace ravlet::json_record {

using metrics::AgedEntry;
using metrics::BranchBaselines;
using metrics::BranchEntry;
using metrics::LedgerBooking;
using metrics::RenamedEntry;
using metrics::ResolvedRecord;

inline constexpr Field<RenamedEntry> kRenamedEntryFields[] = {
    field<&RenamedEntry::print>("print"),
    field<&RenamedEntry::label>("label"),
};
template <>
struct Codec<RenamedEntry> : RecordCodec<RenamedEntry, kRenamedEntryFields> {};

inline constexpr Field<AgedEntry> kAgedEntryFields[] = {
    field<&AgedEntry::first_seen>("first_seen"),
    field<&AgedEntry::label>("label"),
    field<&AgedEntry::detector>("class"),
    optional_field<&AgedEntry::renamed_from>("renamed_from"),
};
template <>
struct Codec<AgedEntry> : RecordCodec<AgedEntry, kAgedEntryFields> {};

inline constexpr Field<ResolvedRecord> kResolvedRecordFields[] = {
    field<&ResolvedRecord::detector>("class"),
    field<&ResolvedRecord::resolved_ts>("resolved_ts"),
    optional_field<&ResolvedRecord::head>("head"),
};
template <>
struct Codec<ResolvedRecord> : RecordCodec<ResolvedRecord, kResolvedRecordFields> {};

inline constexpr Field<BranchEntry> kBranchEntryFields[] = {
    field<&BranchEntry::updated>("updated"),
    field<&BranchEntry::prints>("prints"),
    field<&BranchEntry::history>("history"),
    optional_field<&BranchEntry::version>("version"),
    optional_field<&BranchEntry::config>("config"),
    optional_field<&BranchEntry::head>("head"),
};
template <>
struct Codec<BranchEntry> : RecordCodec<BranchEntry, kBranchEntryFields> {};

inline constexpr Field<LedgerBooking> kLedgerBookingFields[] = {
    field<&LedgerBooking::event>("event"),
    field<&LedgerBooking::log_bytes>("log_bytes"),
    field<&LedgerBooking::log_tail>("log_tail"),
};
template <>
struct Codec<LedgerBooking> : RecordCodec<LedgerBooking, kLedgerBookingFields> {};

inline constexpr Field<BranchBaselines> kBaselinesFields[] = {
    field<&BranchBaselines::branches>("branches"),
    optional_field<&BranchBaselines::booking>("booking"),
};
template <>
struct Codec<BranchBaselines> : RecordCodec<BranchBaselines, kBaselinesFields> {};

}  // namespace ravlet::json_record

namespace ravlet::metrics {
namespace {

using BaselinesCodec = json_record::Codec<BranchBaselines>;

// Saturating difference: since(10, 4) is 6, and since(4, 10) is 0 rather than a wrapped value.
std::uint64_t since(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

// The entry a baseline of an earlier version keeps for `finding`, under the name it had before
// functions were named by their qualified names and clone groups by what they copy, under the
// copy a clone group had then, or under the names its modules had then; the finding keeps the age
// that entry gave it.
std::map<std::string, AgedEntry>::const_iterator earlier_entry(const std::map<std::string, AgedEntry>& old,
                                                               const FindingIdentity& finding) {
  // An entry counts only when it exists under that print and its stored label equals the label the
  // finding had under that name; a missing label matches nothing.
  auto kept_as = [&](std::uint64_t print, const std::optional<std::string>& label) {
    auto found = old.find(fingerprint_text(print));
    return found != old.end() && label && found->second.label.fmt() == *label ? found : old.end();
  };
  // Tried in order: the clone group's earlier copy, then the earlier fingerprint when it differs
  // from the current one, then the identity the finding was renamed from, whose own earlier names
  // recursion tries until one has no `renamed_from`.
  if (finding.earlier_copy_fingerprint) {
    if (auto found = kept_as(*finding.earlier_copy_fingerprint, finding.label.earlier_copy_fmt()); found != old.end())
      return found;
  }
  if (finding.earlier_fingerprint != finding.fingerprint) {
    if (auto found = kept_as(finding.earlier_fingerprint, finding.label.earlier_fmt()); found != old.end())
      return found;
  }
  if (finding.renamed_from == nullptr) return old.end();
  const FindingIdentity& renamed = *finding.renamed_from;
  if (auto found = kept_as(renamed.fingerprint, renamed.label.fmt()); found != old.end()) return found;
  return earlier_entry(old, renamed);
}

// Judged a false positive, under its name or under the one earlier versions gave it.
bool is_dismissed(const DismissedFindings& dismissed, const std::string& print, const AgedEntry& entry) {
  if (dismissed.empty()) return false;
  return dismissed.contains(print) || (entry.renamed_from && dismissed.contains(entry.renamed_from->print));
}

}  // namespace

std::optional<BranchBaselines> parse_last_scan(std::string_view text) {
  // A failure in the JSON or in any field the codec reads yields nothing, and the partly filled
  // `baselines` is discarded.
  Expected<json_record::Node> tree = read_json_in_order(text);
  if (!tree) return std::nullopt;
  BranchBaselines baselines;
  if (!BaselinesCodec::read(*tree, baselines)) return std::nullopt;
  return baselines;
}

std::string last_scan_to_json(const BranchBaselines& baselines) {
  std::string out;
  JsonWriter writer(out);
  BaselinesCodec::write(writer, baselines);
  return out;
}

BranchBaselines load_last_scan(const std::string& root) {
  auto path = metrics_file_to_read(root, kLastScanFile);
  if (!path) return {};
  auto text = platform::read_store_file(*path, kMaxStoreFileBytes);
  if (!text) return {};
  return parse_last_scan(*text).value_or(BranchBaselines{});
}

Expected<BranchBaselines> load_last_scan_for_update(const std::string& root) {
  std::string path = metrics_file_path(root, kLastScanFile);
  auto text = platform::read_store_file(path, kMaxStoreFileBytes);
  // Only a missing file starts empty at once; any other read error, like text that does not parse,
  // falls through to setting the file aside.
  if (!text && text.error().is_not_found()) return BranchBaselines{};
  if (text) {
    if (std::optional<BranchBaselines> parsed = parse_last_scan(*text)) return std::move(*parsed);
  }
  if (Status kept = keep_damaged_file(path); !kept) return std::move(kept).error();
  return BranchBaselines{};
}

std::optional<BranchEntry> take_branch_entry(BranchBaselines& baselines, const std::string& branch) {
  auto it = baselines.branches.find(branch);
  if (it == baselines.branches.end()) return std::nullopt;
  // The entry is moved out and erased, so saving `baselines` afterwards without putting it back
  // drops the branch.
  BranchEntry entry = std::move(it->second);
  baselines.branches.erase(it);
  return entry;
}

std::optional<PrintsMap> branch_prints(const std::string& root, const std::string& branch) {
  BranchBaselines baselines = load_last_scan(root);
  auto entry = take_branch_entry(baselines, branch);
  if (!entry) return std::nullopt;
  return std::move(entry->prints);
}

bool still_remembered(const ResolvedRecord& record, std::uint64_t now) {
  // The larger one-sided difference is the distance either way: resolved at 1000, it is kept at
  // 1000 + HISTORY_RETENTION_SECS and gone a second later; a date 100 seconds ahead of `now` is
  // 100 away.
  return std::max(since(now, record.resolved_ts), since(record.resolved_ts, now)) <= HISTORY_RETENTION_SECS;
}

std::string baseline_version() { return fmt::format("{}+detectors.{}", kProgramVersion, kDetectorGeneration); }

BranchDiff compare_with_ledger(const PrintsMap& previous, const HistoryMap& previous_history,
                               const IdentitiesByPillar& current, const Comparison& comparison) {
  const std::uint64_t now = comparison.now;
  // `counted` counts both fixes and returns, `branched` only returns, and `taken_over` neither.
  const bool counted = comparison.booking == Booking::counted;
  const bool returns_count = counted || comparison.booking == Booking::branched;
  BranchDiff diff;
  for (const auto& [print, record] : previous_history)
    if (still_remembered(record, now)) diff.history.emplace(print, record);

  // Only pillars the scan lists are walked: a pillar with old entries and no list in `current`
  // gets neither counts nor an entry in `diff.prints`.
  for (const auto& [pillar, findings] : current) {
    auto old_it = previous.find(pillar);
    const std::map<std::string, AgedEntry>* old = old_it == previous.end() ? nullptr : &old_it->second;
    std::map<std::string, AgedEntry> fresh;
    std::set<std::string> renamed;  // entries of `old` that name a finding as earlier versions did
    for (const FindingIdentity& finding : findings) {
      std::string print = fingerprint_text(finding.fingerprint);
      // A finding in the history has come back: it leaves the history under every booking, but is
      // counted as reintroduced, with the time since its fix, only when returns count.
      if (auto back = diff.history.find(print); back != diff.history.end()) {
        if (returns_count) {
          Resolved& stat = diff.reintroduced[finding.detector.fmt()];
          stat.count += 1;
          stat.secs_total += since(now, back->second.resolved_ts);
          diff.back.push_back(print);
        }
        diff.history.erase(back);
      }
      // A finding new to the ledger is aged from now; one under the same print keeps its
      // first-seen time, and one found under an earlier name keeps that entry's time, the entry
      // being marked so it is not taken as fixed.
      std::uint64_t first_seen = now;
      if (old != nullptr) {
        if (auto seen = old->find(print); seen != old->end()) {
          first_seen = seen->second.first_seen;
        } else if (auto earlier = earlier_entry(*old, finding); earlier != old->end()) {
          first_seen = earlier->second.first_seen;
          renamed.insert(earlier->first);
        }
      }
      AgedEntry& entry = fresh[print] = AgedEntry{first_seen, finding.label, finding.detector};
      if (const FindingIdentity* named_before = finding.renamed_from.get())
        entry.renamed_from = RenamedEntry{fingerprint_text(named_before->fingerprint), named_before->label};
    }
    // Only a counted booking turns old entries the scan lacks into fixes; under the others they
    // simply drop out of the new ledger.
    if (old != nullptr && counted) {
      for (const auto& [print, entry] : *old) {
        // A dismissed finding that leaves gets neither a count nor a history record.
        if (fresh.contains(print) || renamed.contains(print) || is_dismissed(comparison.dismissed, print, entry))
          continue;
        diff.history[print] = ResolvedRecord{entry.detector, now, comparison.head};
        // Already fixed on another branch: recorded as gone, so a later return still counts, but
        // not counted as fixed here.
        if (comparison.fixed_elsewhere.contains(print)) continue;
        Resolved& stat = diff.resolved[entry.detector.fmt()];
        stat.count += 1;
        stat.secs_total += since(now, entry.first_seen);
        diff.fixed.push_back(print);
      }
    }
    diff.prints[pillar] = std::move(fresh);
  }
  return diff;
}

BranchDiff diff_branch_fingerprints(const PrintsMap& previous, const IdentitiesByPillar& current,
                                    const HistoryMap& previous_history, std::uint64_t now,
                                    const DismissedFindings& dismissed) {
  return compare_with_ledger(previous, previous_history, current, Comparison{now, Booking::counted, {}, dismissed, {}});
}

Booking booking_for(const BranchEntry* entry, const LedgerKey& key) {
  if (entry == nullptr) return Booking::counted;
  // An entry without a version or config never equals the current ones, since an empty optional
  // compares unequal to a value, so it is not counted.
  if (entry->version == baseline_version() && entry->config == key.findings_config) return Booking::counted;
  // A scan with its own options leaves a ledger kept under others; a scan under the configured
  // options takes it over.
  return key.own_options ? Booking::left : Booking::taken_over;
}

Status save_last_scan(const std::string& root, BranchBaselines baselines) {
  auto dir = ensure_metrics_dir(root, kMetricsSubdirectory);
  if (!dir) return std::move(dir).error();
  if (baselines.branches.size() > MAX_TRACKED_BRANCHES) {
    // The least recently updated go, the smaller names first among equal stamps.
    std::vector<std::pair<std::string, std::uint64_t>> order;
    for (const auto& [name, entry] : baselines.branches) order.emplace_back(name, entry.updated);
    // `order` comes in the map's name order and the sort is stable, which gives the tie rule
    // above; with 14 branches the first 2 entries of `order` are erased.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    std::size_t excess = baselines.branches.size() - MAX_TRACKED_BRANCHES;
    for (std::size_t i = 0; i < excess; ++i) baselines.branches.erase(order[i].first);
  }
  return write_file_atomically(metrics_file_path(root, kLastScanFile), last_scan_to_json(baselines));
}

}  // namespace ravlet::metrics
