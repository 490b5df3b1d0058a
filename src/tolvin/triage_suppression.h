#pragma once
// Findings the user already judged: triaged in the root's triage verdicts, or accepted by the
// configuration's `accept` table.

#include <map>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "findings/diagnostic.h"
#include "findings/finding_identity.h"
#include "tolvin/clone_locations.h"

namespace ravlet {

struct AnalysisReport;
class ScanContext;

struct FindingKey {
  std::string fingerprint;
  std::string label;
  std::string detector;
};

using AcceptRules = std::vector<std::pair<std::string, std::vector<std::string>>>;

// The fingerprint texts that triage verdicts are stored under.
struct TriagedFingerprints {
  std::unordered_set<std::string> given;
  // Those of verdicts stored by earlier versions, which still hide every finding that the name
  // they were given to stands for (see `FindingIdentity::earlier_fingerprint`).
  std::unordered_set<std::string> earlier;
};

// A text that names findings (an `[accept]` text, a triage match) read as labels name files: a
// word that starts with the root, as given or as the file system names it, starts below it, so
// that the absolute paths of the agent's scans and the paths `ravlet pilk .` prints ("./pkg/m.py",
// as labels once did) name what the label names; on Windows "\" reads as "/". A path outside the
// root is left as it is, and so names no file of a label.
std::string read_finding_text(std::string_view text, const ScanContext& context);

FindingKey finding_key_record(const FindingIdentity& finding);
// A verdict given to the finding, or one an earlier version gave the name it had then (a clone
// group's, with the copy it had then, too; one about modules, with the names they had then).
bool is_triaged(const TriagedFingerprints& triaged, const FindingIdentity& finding);
// An accept text is also read against the labels earlier versions gave the finding (before copies
// and with the copy it had then, and with the names its modules had then), so that texts written
// against those labels keep hiding what they hid. A copy's place picks no clone group
// here: lines move, and the text would move on to whatever group lands on them.
bool is_accepted(const AcceptRules& accept, const FindingIdentity& finding, std::string_view pillar);
bool is_suppressed(const TriagedFingerprints& triaged, const AcceptRules& accept, const FindingIdentity& finding,
                   std::string_view pillar);
// The accept rules of the context's configuration, as the scans apply them; none when it has none.
AcceptRules configured_accept_rules(const ScanContext& context);

// The notices that change what is hidden on the context's configuration, in the words the
// command line prints them: every diagnostic of its loading when it was set aside (its accepted
// findings are gone with the rest), else those of what in `[accept]` hides nothing: a key that
// names no pillar or detector, a text that holds a control character, and a `duplication` text
// that reads as a copy's place. Every
// answer built on the configuration tells them, on every road. `report`: the answer's scan, when
// it ran one; a place's notice then names the groups with a copy there by the labels that keep
// to them, as `note_accept_place_texts` found them.
std::vector<Diagnostic> hiding_notices(const ScanContext& context, const AnalysisReport* report);

// The scan's step, while the report still holds every clone group: the notices of the place
// texts, kept for `hiding_notices` and added to the report's issues.
void note_accept_place_texts(const ScanContext& context, AnalysisReport& report);

// Removes triaged and accepted findings from the five lists, keeping the order of the rest.
// Totals, smell totals and the legend stay as they were. Never fails the scan. The accept rules
// come from the context's strict road, asked afresh with its notices, not from the scan's load.
void apply_triage_suppression(const ScanContext& context, AnalysisReport& report);

enum class Judgement { open, triaged, accepted };

// A finding as the scan judges it, with the places of its copies when it is a clone group.
struct JudgedFinding {
  FindingIdentity identity;
  std::vector<CloneLocation> locations;
  Judgement judgement = Judgement::open;
};
using JudgedFindings = std::map<Pillar, std::vector<JudgedFinding>>;

// Every finding of a report that nothing has suppressed yet, judged by the verdicts and the
// accept rules that `apply_triage_suppression` would apply: what triage picks from, hidden
// findings included.
JudgedFindings judge_findings(const ScanContext& context, AnalysisReport& report);

}  // namespace ravlet
