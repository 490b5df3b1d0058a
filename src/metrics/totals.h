#pragma once
// The usage summary of one repository that every event folds into.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "metrics/event.h"
#include "util/error.h"

namespace ravlet::metrics {

struct Totals {
  std::uint64_t first_used = 0;
  std::uint64_t last_used = 0;
  std::uint64_t scans = 0;
  std::uint64_t searches = 0;
  std::uint64_t first_searches = 0;
  std::uint64_t searches_zero_hit = 0;
  std::map<std::pair<std::string, std::string>, std::uint64_t> outcomes;  // (action, pillar)
  std::uint64_t est_context_bytes_saved = 0;
  DetectorCounts reported_by_detector;
  DetectorStats resolved_by_detector;
  DetectorStats reintroduced_by_detector;
  std::map<std::string, std::uint64_t> scans_by_origin;
  std::uint64_t scan_ms_total = 0;
  std::uint64_t scan_files_total = 0;
  std::uint64_t scan_loc_total = 0;
  std::uint64_t config_changes = 0;
  std::optional<std::uint64_t> last_config_hash;
  std::uint64_t gate_blocks = 0;
  // The configuration hash each branch was last scanned with, so that switching to a branch and
  // back changes no configuration. Kept in totals.json, shown nowhere.
  std::optional<std::map<std::string, std::uint64_t>> branch_config_hashes;
  // When each of those branches was last scanned, so that the one forgotten first is the one
  // scanned least recently. Kept in totals.json, shown nowhere.
  std::optional<std::map<std::string, std::uint64_t>> branch_config_seen;

  void apply(const Event& event);
  std::string to_pretty_json() const;
  // The same content as a generic value, its keys sorted.
  nlohmann::json serialize_value() const;
  static Expected<Totals> from_json(std::string_view text);
  friend bool operator==(const Totals&, const Totals&) = default;
};

// How far into events.jsonl the totals of totals.json reach: the log's length in bytes and a digest
// of the last line they hold (of its last 64 KiB, when longer), so that a log rewritten since
// (compacted, or by another build) is told from one that only grew. The line, not a few bytes of
// its end: it carries the event's time and session, where the ends of two lines are often alike.
struct LogMark {
  std::uint64_t bytes = 0;
  std::string tail;
  friend bool operator==(const LogMark&, const LogMark&) = default;
};

struct TotalsFile {
  Totals totals;
  std::optional<LogMark> mark;
};

std::string totals_file_text(const Totals& totals, const std::optional<LogMark>& mark);
Expected<TotalsFile> parse_totals_file(std::string_view text);

void merge_detector_counts(Totals& totals, const DetectorStats& resolved, const DetectorStats& reintroduced);
// "action:pillar" split at the first colon.
Expected<std::pair<std::string, std::string>> parse_outcome_key(std::string_view key);

}  // namespace ravlet::metrics
