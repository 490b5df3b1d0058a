/*
 * Folds usage events into the Totals summary and reads and writes it as the text of totals.json.
 * Totals::apply branches on the event's variant type and adds to the matching counters; scan
 * events also update per-branch configuration hashes that are held in a bounded map.
 * totals_file_text writes three field tables in order: the shown totals, the branch maps kept only
 * in the file, and an optional log mark. parse_totals_file reads the same three tables back from
 * one ordered tree and stops at the first table that fails. The MapKey specialization lets the
 * pair-keyed outcomes map be stored as "action:pillar" object keys.
 */
#include "metrics/totals.h"

#include <nlohmann/json.hpp>

#include "metrics/record_json.h"
#include "util/json_read.h"

namespace ravlet::json_record {

// An `outcomes` key: the action, a colon, the pillar.
template <>
struct MapKey<std::pair<std::string, std::string>> {
  // Example: ("fix", "tests") is written as "fix:tests". parse splits at the first colon, so
  // "a:b:c" reads back as ("a", "b:c").
  static std::string text(const std::pair<std::string, std::string>& key) { return key.first + ":" + key.second; }
  static Expected<std::pair<std::string, std::string>> parse(std::string_view name) {
    return metrics::parse_outcome_key(name);
  }
};

}  // namespace ravlet::json_record

namespace ravlet::metrics {
namespace {

using json_record::Field;
using json_record::Fields;
using json_record::field;
using json_record::optional_field;

// A key that is missing from target is created value-initialized by operator[] and then has the
// source's count and seconds added to it.
void add_into(DetectorStats& target, const DetectorStats& source) {
  for (const auto& [key, value] : source) {
    Resolved& entry = target[key];
    entry.count += value.count;
    entry.secs_total += value.secs_total;
  }
}

// Kept in the file only: what later events are folded against, and where the log stood.
constexpr Field<Totals> kTotalsFileFields[] = {
    optional_field<&Totals::branch_config_hashes>("branch_config_hashes"),
    optional_field<&Totals::branch_config_seen>("branch_config_seen"),
};

// Both members are optional so that a file with no mark still reads; parse_totals_file builds a
// LogMark only when both are present.
struct MarkFields {
  std::optional<std::uint64_t> bytes;
  std::optional<std::string> tail;
};

constexpr Field<MarkFields> kMarkFields[] = {
    optional_field<&MarkFields::bytes>("log_bytes"),
    optional_field<&MarkFields::tail>("log_tail"),
};

// Only so many branches are remembered, so that the store stays bounded: past that, the one
// scanned least recently is forgotten (among those scanned at the same second, or before their
// times were kept, the first by name), and starts again from its next scan.
constexpr std::size_t kRememberedBranchConfigs = 64;

// The branch's time is stored with max before any other step, so an event that arrives out of
// order never moves it back. It is stored even for a new branch, which cannot then be evicted
// because it is not in hashes yet. A known branch counts a change only when its hash differs: main
// scanned with 7, then 9, then 7 adds two. A branch seen for the first time counts no change.
void note_branch_config(Totals& totals, const std::string& branch, std::uint64_t hash, std::uint64_t ts) {
  if (!totals.branch_config_hashes) totals.branch_config_hashes.emplace();
  if (!totals.branch_config_seen) totals.branch_config_seen.emplace();
  std::map<std::string, std::uint64_t>& hashes = *totals.branch_config_hashes;
  std::map<std::string, std::uint64_t>& seen = *totals.branch_config_seen;
  std::uint64_t& last = seen[branch];
  last = std::max(last, ts);
  if (auto known = hashes.find(branch); known != hashes.end()) {
    if (known->second != hash) ++totals.config_changes;
    known->second = hash;
    return;
  }
  if (hashes.size() >= kRememberedBranchConfigs) {
    // A remembered branch that has no time, such as one from a file written before times were
    // kept, counts as seen at 0 and so is evicted first.
    auto seen_at = [&](const std::string& name) {
      auto found = seen.find(name);
      return found == seen.end() ? std::uint64_t{0} : found->second;
    };
    auto oldest = std::min_element(hashes.begin(), hashes.end(), [&](const auto& a, const auto& b) {
      return seen_at(a.first) < seen_at(b.first);
    });
    seen.erase(oldest->first);
    hashes.erase(oldest);
  }
  hashes.emplace(branch, hash);
}

// This one table serves both writing and reading, so adding a field here adds it to the file and
// to parsing.
constexpr Field<Totals> kTotalsFields[] = {
    field<&Totals::first_used>("first_used"),
    field<&Totals::last_used>("last_used"),
    field<&Totals::scans>("scans"),
    field<&Totals::searches>("searches"),
    field<&Totals::first_searches>("first_searches"),
    field<&Totals::searches_zero_hit>("searches_zero_hit"),
    field<&Totals::outcomes>("outcomes"),
    field<&Totals::est_context_bytes_saved>("est_context_bytes_saved"),
    field<&Totals::reported_by_detector>("reported_by_detector"),
    field<&Totals::resolved_by_detector>("resolved_by_detector"),
    field<&Totals::reintroduced_by_detector>("reintroduced_by_detector"),
    field<&Totals::scans_by_origin>("scans_by_origin"),
    field<&Totals::scan_ms_total>("scan_ms_total"),
    field<&Totals::scan_files_total>("scan_files_total"),
    field<&Totals::scan_loc_total>("scan_loc_total"),
    field<&Totals::config_changes>("config_changes"),
    optional_field<&Totals::last_config_hash>("last_config_hash"),
    field<&Totals::gate_blocks>("gate_blocks"),
};

// Writes only kTotalsFields, so the generic value leaves out the branch maps and any log mark.
void write_totals(JsonWriter& writer, const Totals& totals) {
  json_record::write_record(writer, Fields<Totals>(kTotalsFields), totals);
}

}  // namespace

void merge_detector_counts(Totals& totals, const DetectorStats& resolved, const DetectorStats& reintroduced) {
  add_into(totals.resolved_by_detector, resolved);
  add_into(totals.reintroduced_by_detector, reintroduced);
}

// A first_used of 0 means unset, so the first event applied sets it. last_used takes the max, so
// an older event does not pull it back.
void Totals::apply(const Event& event) {
  if (first_used == 0) first_used = event.ts;
  last_used = std::max(last_used, event.ts);
  std::visit(
      [&](const auto& data) {
        using T = std::decay_t<decltype(data)>;
        if constexpr (std::is_same_v<T, ScanEvent>) {
          ++scans;
          scan_ms_total += data.ms;
          scan_files_total += data.files;
          scan_loc_total += data.loc;
          ++scans_by_origin[std::string(origin_name(data.origin))];
          // Replaced, not added: this holds the counts of the latest scan applied.
          reported_by_detector = data.reported;
          if (data.config_hash) {
            // A change is one branch scanned with another configuration than before, not the
            // branch before it: moving between branches with their own files changes nothing.
            note_branch_config(*this, event.branch, *data.config_hash, event.ts);
            last_config_hash = data.config_hash;
          }
          merge_detector_counts(*this, data.resolved, data.reintroduced);
        } else if constexpr (std::is_same_v<T, SearchEvent>) {
          ++searches;
          if (data.first_on_repo) ++first_searches;
          if (data.hits == 0) ++searches_zero_hit;
          // The test keeps the unsigned subtraction from wrapping. With 10000 bytes referenced and
          // 1200 returned, 8800 is added; with 500 and 800, nothing is added.
          if (data.file_bytes_referenced >= data.bytes_returned)
            est_context_bytes_saved += data.file_bytes_referenced - data.bytes_returned;
        } else if constexpr (std::is_same_v<T, AutoResolveEvent>) {
          merge_detector_counts(*this, data.resolved, data.reintroduced);
        } else if constexpr (std::is_same_v<T, GateBlockEvent>) {
          ++gate_blocks;
        } else if constexpr (std::is_same_v<T, GateSessionEvent>) {
          // Where a session started counts nothing.
        } else {
          // This branch handles the remaining event kind. Withdrawals are clamped at zero: a
          // standing of 3 plus a count of 1 with 6 withdrawn gives 0, not a wrapped value.
          std::uint64_t& standing = outcomes[{data.action, data.pillar}];
          standing += data.count;
          const std::uint64_t withdrawn = data.withdrawn.value_or(0);
          standing = standing > withdrawn ? standing - withdrawn : 0;
        }
      },
      event.data);
}

// Written without a log mark, since there is none to give.
std::string Totals::to_pretty_json() const { return totals_file_text(*this, std::nullopt); }

// The file-only branch maps are written after the shown fields, and the mark goes last only when
// one is given.
std::string totals_file_text(const Totals& totals, const std::optional<LogMark>& mark) {
  std::string out;
  JsonWriter writer(out, JsonLayout::pretty);
  writer.begin_object();
  json_record::write_fields(writer, Fields<Totals>(kTotalsFields), totals);
  json_record::write_fields(writer, Fields<Totals>(kTotalsFileFields), totals);
  if (mark) {
    const MarkFields fields{mark->bytes, mark->tail};
    json_record::write_fields(writer, Fields<MarkFields>(kMarkFields), fields);
  }
  writer.end_object();
  return out;
}

nlohmann::json Totals::serialize_value() const {
  return json_record::generic_value([&](JsonWriter& writer) { write_totals(writer, *this); });
}

// A key with no colon is an error. "fix:" gives ("fix", "").
Expected<std::pair<std::string, std::string>> parse_outcome_key(std::string_view key) {
  std::size_t colon = key.find(':');
  if (colon == std::string_view::npos) return Error::format("invalid outcome key format: {}", key);
  return std::pair<std::string, std::string>(std::string(key.substr(0, colon)), std::string(key.substr(colon + 1)));
}

// Any log mark in the text is dropped; only the totals are returned.
Expected<Totals> Totals::from_json(std::string_view text) {
  Expected<TotalsFile> file = parse_totals_file(text);
  if (!file) return std::move(file).error();
  return std::move(file->totals);
}

Expected<TotalsFile> parse_totals_file(std::string_view text) {
  Expected<json_record::Node> tree = read_json_in_order(text);
  if (!tree) return std::move(tree).error();
  TotalsFile file;
  if (Status read = json_record::read_fields(*tree, Fields<Totals>(kTotalsFields), file.totals); !read) {
    return std::move(read).error();
  }
  if (Status read = json_record::read_fields(*tree, Fields<Totals>(kTotalsFileFields), file.totals); !read) {
    return std::move(read).error();
  }
  MarkFields mark;
  if (Status read = json_record::read_fields(*tree, Fields<MarkFields>(kMarkFields), mark); !read) {
    return std::move(read).error();
  }
  if (mark.bytes && mark.tail) file.mark = LogMark{*mark.bytes, std::move(*mark.tail)};
  return file;
}

}  // namespace ravlet::metrics
