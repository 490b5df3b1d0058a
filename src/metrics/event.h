#pragma once
// Events of the local event log: one compact JSON object per line.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "metrics/detector_stats.h"
#include "util/error.h"

namespace ravlet::metrics {

enum class Origin : std::uint8_t { tool, gate, cli };
std::string_view origin_name(Origin origin);

struct ScanEvent {
  std::uint64_t ms = 0;
  Origin origin = Origin::tool;
  DetectorCounts reported;
  DetectorStats resolved;
  DetectorStats reintroduced;
  std::uint64_t files = 0;
  std::uint64_t loc = 0;
  std::optional<std::uint64_t> config_hash;
  // The fingerprint texts of the findings counted in `resolved`; none when nothing was.
  std::optional<std::vector<std::string>> fixed;
  friend bool operator==(const ScanEvent&, const ScanEvent&) = default;
};

struct SearchEvent {
  std::uint64_t ms = 0;
  std::uint64_t query_len = 0;
  std::uint64_t hits = 0;
  float top_score = 0;
  bool first_on_repo = false;
  std::uint64_t bytes_returned = 0;
  std::uint64_t file_bytes_referenced = 0;
  friend bool operator==(const SearchEvent&, const SearchEvent&) = default;
};

struct AutoResolveEvent {
  DetectorStats resolved;
  DetectorStats reintroduced;
  std::optional<std::vector<std::string>> fixed;  // as in `ScanEvent`
  friend bool operator==(const AutoResolveEvent&, const AutoResolveEvent&) = default;
};

struct GateBlockEvent {
  std::optional<std::string> scope;
  std::vector<std::string> fingerprints;
  friend bool operator==(const GateBlockEvent&, const GateBlockEvent&) = default;
};

// Where an agent session's work starts in one repository: the commit its HEAD named at the
// gate's first call of the session with edits there.
struct GateSessionEvent {
  std::string scope;  // the gate's session key
  std::string start;  // a commit id; read back only when it is one
  // A repository nested in the one the gate was called in (a submodule, say): its top, relative
  // to that one's, "/" between names; none for that one itself.
  std::optional<std::string> repository;
  friend bool operator==(const GateSessionEvent&, const GateSessionEvent&) = default;
};

// Verdicts given (`count`) or taken back (`withdrawn`: changed to another or cleared) on findings
// of one detector, so that the totals hold each finding's standing verdict once.
struct OutcomeEvent {
  std::string pillar;
  std::string action;
  std::uint64_t count = 0;
  std::optional<std::string> detail;
  std::optional<std::uint64_t> withdrawn;
  friend bool operator==(const OutcomeEvent&, const OutcomeEvent&) = default;
};

using EventData = std::variant<ScanEvent, SearchEvent, AutoResolveEvent, GateBlockEvent, OutcomeEvent, GateSessionEvent>;

struct Event {
  std::uint64_t ts = 0;
  std::string session;
  std::string branch;
  EventData data;

  // Appends the line text, without a line break.
  Status serialize(std::string& out) const;
  static Expected<Event> deserialize(std::string_view line);
  friend bool operator==(const Event&, const Event&) = default;
};

}  // namespace ravlet::metrics
