#include "tolvin/triage_suppression.h"

#include <algorithm>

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

// Labels named a file as the root was spelled, "./pkg/m.py" for the root ".", where they now name
// it "pkg/m.py": a "./" that starts the text or a word of it is read as if it were not there, so
// texts copied from those labels still hold. On Windows they were written with "\".
std::string accept_text(std::string_view text) {
  std::string read;
  read.reserve(text.size());
  for (std::size_t index = 0; index < text.size(); ++index) {
    char c = text[index];
    if constexpr (kPreferredSeparator == '\\') {
      if (c == '\\') c = '/';
    }
    const bool word_start = index == 0 || text[index - 1] == ' ';
    if (word_start && c == '.' && index + 1 < text.size() && is_path_separator(text[index + 1])) {
      ++index;
      continue;
    }
    read += c;
  }
  return read;
}

AcceptRules accept_rules_of(const AcceptRules& configured) {
  AcceptRules rules;
  rules.reserve(configured.size());
  for (const auto& [key, texts] : configured) {
    std::vector<std::string>& read = rules.emplace_back(key, std::vector<std::string>()).second;
    read.reserve(texts.size());
    for (const std::string& text : texts) read.push_back(accept_text(text));
  }
  return rules;
}

}  // namespace

FindingKey finding_key_record(const FindingIdentity& finding) {
  return FindingKey{metrics::fingerprint_text(finding.fingerprint), finding.label.fmt(), finding.detector.fmt()};
}

bool is_suppressed(const TriagedFingerprints& triaged, const AcceptRules& accept, const FindingIdentity& finding,
                   std::string_view pillar) {
  FindingKey key = finding_key_record(finding);
  if (triaged.given.contains(key.fingerprint)) return true;
  if (finding.earlier_fingerprint != finding.fingerprint && !triaged.earlier.empty() &&
      triaged.earlier.contains(metrics::fingerprint_text(finding.earlier_fingerprint))) {
    return true;
  }
  const std::vector<std::string>* by_pillar = rule_for(accept, pillar);
  const std::vector<std::string>* by_detector = rule_for(accept, key.detector);
  if (by_pillar == nullptr && by_detector == nullptr) return false;
  if (any_occurs(by_pillar, key.label) || any_occurs(by_detector, key.label)) return true;
  const std::optional<std::string> earlier = finding.label.earlier_fmt();
  return earlier && (any_occurs(by_pillar, *earlier) || any_occurs(by_detector, *earlier));
}

void apply_triage_suppression(const ScanContext& context, AnalysisReport& report) {
  metrics::VerdictMap verdicts = metrics::load_triage(context.root());
  AcceptRules accept;
  if (Expected<const Config*> config = context.config().strict()) accept = accept_rules_of((*config)->accept);
  if (verdicts.empty() && accept.empty()) return;
  TriagedFingerprints triaged;
  for (const auto& [print, verdict] : verdicts) {
    triaged.given.insert(print);
    if (!verdict.identity) triaged.earlier.insert(print);
  }
  retain(report, [&](const auto&, const FindingIdentity& identity) {
    return !is_suppressed(triaged, accept, identity, pillar_name(identity.pillar));
  });
}

}  // namespace ravlet
