#pragma once
// The user's verdicts on single findings, keyed by fingerprint text, in triage.json.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "util/error.h"
#include "util/json_write.h"

namespace ravlet::metrics {

// The `identity` of a verdict given to one finding as findings are named now: functions, methods
// and classes by their qualified names, clone groups by what they copy.
inline constexpr std::uint64_t kQualifiedIdentities = 2;

struct Verdict {
  std::string verdict;
  std::string pillar;
  std::string label;
  std::uint64_t ts = 0;
  std::optional<std::string> note;
  // `kQualifiedIdentities`. Earlier versions wrote none: their verdicts were given to a name that
  // every same-named function of the file, or every clone group over the same files, shared.
  std::optional<std::uint64_t> identity;
  // The detector key of the finding, so that the verdict can be taken back from the detector's
  // counts once the finding is gone; none from versions that wrote none.
  std::optional<std::string> detector;

  void serialize(JsonWriter& writer) const;
  // The same content as a generic value, its keys sorted.
  nlohmann::json to_value() const;
  friend bool operator==(const Verdict&, const Verdict&) = default;
};

using VerdictMap = std::map<std::string, Verdict>;

// Never fails: a missing or broken file gives the empty map; a broken one, or one past a folder
// that is a symbolic link, is named in a notice on standard error.
VerdictMap load_triage(const std::string& root);
// For a writer about to replace the file: a damaged file is first kept aside (see
// `keep_damaged_file`) so the user's verdicts are never lost; when it cannot be kept, the
// error, and the file must stay.
Expected<VerdictMap> load_triage_for_update(const std::string& root);
// Without the notice, for the steps that follow one that already gave it.
VerdictMap load_triage_quietly(const std::string& root);
inline constexpr std::string_view kDebtVerdict = "debt";
inline constexpr std::string_view kFalsePositiveVerdict = "false_positive";
// The fingerprint texts of the findings judged false positives.
std::set<std::string> dismissed_fingerprints(const std::string& root);

std::string triage_to_pretty_json(const VerdictMap& verdicts);
// Writes the whole map; the caller holds triage.lock.
Status save_triage(const std::string& root, const VerdictMap& verdicts);

}  // namespace ravlet::metrics
