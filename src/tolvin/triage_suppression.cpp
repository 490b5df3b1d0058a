#include "tolvin/triage_suppression.h"

#include <algorithm>
#include <initializer_list>
#include <type_traits>

#include "config/load.h"
#include "metrics/identity.h"
#include "metrics/triage_store.h"
#include "reporter/report_walk.h"
#include "scan_context/scan_context.h"
#include "util/path_components.h"

namespace ravlet {
namespace {

const std::vector<std::string>* rule_for(const AcceptRules& accept, std::string_view key) {
  auto it = std::find_if(accept.begin(), accept.end(), [&](const auto& rule) { return rule.first == key; });
  return it == accept.end() ? nullptr : &it->second;
}

bool any_occurs(const std::vector<std::string>* substrings, const std::string& label) {
  if (substrings == nullptr) return false;
  return std::any_of(substrings->begin(), substrings->end(),
                     [&](const std::string& part) { return label.find(part) != std::string::npos; });
}

bool any_names_a_copy(const std::vector<std::string>* texts, const std::vector<CloneLocation>& locations) {
  if (texts == nullptr) return false;
  return std::any_of(texts->begin(), texts->end(), [&](const std::string& text) {
    const std::optional<LocationText> place = read_location_text(text);
    return place && std::any_of(locations.begin(), locations.end(),
                                [&](const CloneLocation& location) { return names_location(*place, location); });
  });
}

bool has_location_text(const AcceptRules& accept, std::string_view key) {
  const std::vector<std::string>* texts = rule_for(accept, key);
  return texts != nullptr && std::any_of(texts->begin(), texts->end(), [](const std::string& text) {
           return read_location_text(text).has_value();
         });
}

TriagedFingerprints triaged_fingerprints_of(const metrics::VerdictMap& verdicts) {
  TriagedFingerprints triaged;
  for (const auto& [print, verdict] : verdicts) {
    triaged.given.insert(print);
    if (!verdict.identity) triaged.earlier.insert(print);
  }
  return triaged;
}

AcceptRules accept_rules_of(const AcceptRules& configured, const ScanContext& context) {
  AcceptRules rules;
  rules.reserve(configured.size());
  for (const auto& [key, texts] : configured) {
    std::vector<std::string>& read = rules.emplace_back(key, std::vector<std::string>()).second;
    read.reserve(texts.size());
    for (const std::string& text : texts) read.push_back(read_finding_text(text, context));
  }
  return rules;
}

AcceptRules accept_rules_of(const ScanContext& context) {
  if (Expected<const Config*> config = context.config().strict()) return accept_rules_of((*config)->accept, context);
  return {};
}

// The places of a clone group's copies, where an accept text may name one; else none.
template <typename Finding>
std::vector<CloneLocation> locations_of(const Finding& finding, std::string_view root, bool wanted) {
  if constexpr (std::is_same_v<Finding, CloneGroup>) {
    if (wanted) return clone_locations(finding, root);
  }
  return {};
}

// Where `rest` goes on below one of the roots: the length of the root's part and the separator
// after it. A path that merely ends as a file below the root does not count.
std::optional<std::size_t> root_part(std::string_view rest, std::initializer_list<std::string_view> roots) {
  for (std::string_view root : roots) {
    if (root.empty()) continue;
    std::optional<std::vector<std::string_view>> below = components_after_prefix(rest, root);
    if (below && !below->empty()) return static_cast<std::size_t>(below->front().data() - rest.data());
  }
  return std::nullopt;
}

}  // namespace

std::string read_finding_text(std::string_view text, const ScanContext& context) {
  std::string read;
  read.reserve(text.size());
  for (std::size_t index = 0; index < text.size(); ++index) {
    const bool word_start = index == 0 || text[index - 1] == ' ';
    if (word_start) {
      if (auto root = root_part(text.substr(index), {context.root(), context.stored_root()})) {
        index += *root;
      } else if (text[index] == '.' && index + 1 < text.size() && is_path_separator(text[index + 1])) {
        index += 2;
      }
      if (index >= text.size()) break;
    }
    char c = text[index];
    if constexpr (kPreferredSeparator == '\\') {
      if (c == '\\') c = '/';
    }
    read += c;
  }
  return read;
}

FindingKey finding_key_record(const FindingIdentity& finding) {
  return FindingKey{metrics::fingerprint_text(finding.fingerprint), finding.label.fmt(), finding.detector.fmt()};
}

bool is_triaged(const TriagedFingerprints& triaged, const FindingIdentity& finding) {
  if (triaged.given.empty()) return false;
  if (triaged.given.contains(metrics::fingerprint_text(finding.fingerprint))) return true;
  return finding.earlier_fingerprint != finding.fingerprint && !triaged.earlier.empty() &&
         triaged.earlier.contains(metrics::fingerprint_text(finding.earlier_fingerprint));
}

bool is_accepted(const AcceptRules& accept, const FindingIdentity& finding, std::string_view pillar,
                 const std::vector<CloneLocation>* locations) {
  if (accept.empty()) return false;
  const std::string detector = finding.detector.fmt();
  const std::vector<std::string>* by_pillar = rule_for(accept, pillar);
  const std::vector<std::string>* by_detector = rule_for(accept, detector);
  if (by_pillar == nullptr && by_detector == nullptr) return false;
  const std::string label = finding.label.fmt();
  if (any_occurs(by_pillar, label) || any_occurs(by_detector, label)) return true;
  const std::optional<std::string> earlier = finding.label.earlier_fmt();
  if (earlier && (any_occurs(by_pillar, *earlier) || any_occurs(by_detector, *earlier))) return true;
  return locations != nullptr && !locations->empty() &&
         (any_names_a_copy(by_pillar, *locations) || any_names_a_copy(by_detector, *locations));
}

bool is_suppressed(const TriagedFingerprints& triaged, const AcceptRules& accept, const FindingIdentity& finding,
                   std::string_view pillar, const std::vector<CloneLocation>* locations) {
  return is_triaged(triaged, finding) || is_accepted(accept, finding, pillar, locations);
}

void apply_triage_suppression(const ScanContext& context, AnalysisReport& report) {
  metrics::VerdictMap verdicts = metrics::load_triage(context.root());
  AcceptRules accept = accept_rules_of(context);
  if (verdicts.empty() && accept.empty()) return;
  const TriagedFingerprints triaged = triaged_fingerprints_of(verdicts);
  // Only a text that reads as a place costs the places of every clone group.
  const bool places = has_location_text(accept, pillar_name(Pillar::duplication));
  const std::string root = report.root;
  retain(report, [&](const auto& finding, const FindingIdentity& identity) {
    const std::vector<CloneLocation> locations = locations_of(finding, root, places);
    return !is_suppressed(triaged, accept, identity, pillar_name(identity.pillar), &locations);
  });
}

JudgedFindings judge_findings(const ScanContext& context, AnalysisReport& report) {
  const TriagedFingerprints triaged = triaged_fingerprints_of(metrics::load_triage(context.root()));
  const AcceptRules accept = accept_rules_of(context);
  const IdentitiesByPillar& identities = finding_identities(report);
  JudgedFindings judged;
  for_each_section(std::as_const(report), [&](Pillar pillar, const auto& list) {
    std::vector<JudgedFinding>& section = judged[pillar];
    const std::vector<FindingIdentity>& section_identities = identities.at(pillar);
    section.reserve(list.size());
    for (std::size_t index = 0; index < list.size(); ++index) {
      JudgedFinding& finding = section.emplace_back();
      finding.identity = section_identities[index];
      finding.locations = locations_of(list[index], report.root, true);
      if (is_triaged(triaged, finding.identity)) {
        finding.judgement = Judgement::triaged;
      } else if (is_accepted(accept, finding.identity, pillar_name(pillar), &finding.locations)) {
        finding.judgement = Judgement::accepted;
      }
    }
  });
  return judged;
}

}  // namespace ravlet
