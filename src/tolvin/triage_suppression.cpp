#include "tolvin/triage_suppression.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <type_traits>

#include <fmt/format.h>

#include "config/load.h"
#include "metrics/identity.h"
#include "metrics/triage_store.h"
#include "platform/paths.h"
#include "reporter/report_walk.h"
#include "scan_context/scan_context.h"
#include "util/path_components.h"
#include "util/path_order.h"
#include "util/toml_text.h"

namespace ravlet {
namespace {

// A place moves with every line inserted above it and would hide whatever group lands there next;
// `tolvin_triage` takes it, and stores the group it names now by its fingerprint.
constexpr std::string_view kPlaceAcceptsNothing =
    "accept.{}: {} names a copy by its lines, which move, so it accepts no clone group; ";
constexpr std::string_view kTheGroupThere = "the group with a copy there is named by its label {}, which keeps to it";
constexpr std::string_view kTheGroupsThere =
    "the groups with a copy there are named by their labels {}, which keep to them";
constexpr std::string_view kNoGroupThere = "no clone group has a copy there";
// An answer that ran no scan cannot tell which group stands there now.
constexpr std::string_view kNoScanToName =
    "a scan names the group with a copy there by its label, which keeps to it";

const std::vector<std::string>* rule_for(const AcceptRules& accept, std::string_view key) {
  auto it = std::find_if(accept.begin(), accept.end(), [&](const auto& rule) { return rule.first == key; });
  return it == accept.end() ? nullptr : &it->second;
}

bool any_occurs(const std::vector<std::string>* substrings, Pillar pillar, const std::string& label) {
  if (substrings == nullptr) return false;
  return std::any_of(substrings->begin(), substrings->end(),
                     [&](const std::string& part) { return label_holds(pillar, label, part); });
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

// The `accept` table as configured, where the strict road reads one.
const AcceptedFindings* configured_accept(const ScanContext& context) {
  if (Expected<const Config*> config = context.config().strict()) return &(*config)->accept;
  return nullptr;
}

// The places of a clone group's copies, for triage to pick it by; else none.
template <typename Finding>
std::vector<CloneLocation> locations_of(const Finding& finding, std::string_view root) {
  if constexpr (std::is_same_v<Finding, CloneGroup>) return clone_locations(finding, root);
  return {};
}

// As TOML strings, so that a label can be copied from the notice into the configuration as it
// stands.
std::string quoted_labels(const std::vector<std::string>& labels) {
  std::string joined;
  for (const std::string& label : labels) {
    if (!joined.empty()) joined += ", ";
    joined += quote_toml_string(label);
  }
  return joined;
}

// Where `rest` goes on below the root: the length of the root's part and the separators after it.
// The root is recognised as given and as the file system names it, and, where `rest` starts with
// an absolute path in another spelling (another letter case, the verbatim form, a link, ".."), by
// reading its leading folders as the scan reads its root, the longest that reads so. A path that
// merely ends as a file below the root does not count.
std::optional<std::size_t> root_part(std::string_view rest, const ScanContext& context) {
  for (std::string_view root : {std::string_view(context.root()), std::string_view(context.stored_root())}) {
    if (root.empty()) continue;
    std::optional<std::vector<std::string_view>> below = components_after_prefix(rest, root);
    if (below && !below->empty() && std::find(below->begin(), below->end(), "..") == below->end()) {
      return static_cast<std::size_t>(below->front().data() - rest.data());
    }
  }
  std::optional<std::size_t> found;
  for (std::size_t end = 1; end < rest.size(); ++end) {
    if (!is_path_separator(rest[end]) || is_path_separator(rest[end - 1])) continue;
    const std::string_view folder = rest.substr(0, end);
    if (!platform::is_absolute_path(folder)) continue;
    std::size_t below = end;
    while (below < rest.size() && is_path_separator(rest[below])) ++below;
    if (below == rest.size()) break;
    if (compare_paths(read_scan_root(folder), context.stored_root()) == 0) found = below;
  }
  return found;
}

// A place's file as the file system names it below the root, where the text names one there in
// another spelling (on Windows, in another letter case); else the path as the text reads.
std::string stored_place_path(std::string_view path, const ScanContext& context) {
  if (path.empty() || platform::is_absolute_path(path)) return std::string(path);
  Expected<std::string> stored = platform::stored_path(platform::join_path(context.root(), path));
  if (!stored) return std::string(path);
  std::optional<std::vector<std::string_view>> below = components_after_prefix(*stored, context.stored_root());
  if (!below || below->empty()) return std::string(path);
  return join_path_components(*below);
}

// One notice per `duplication` accept text that reads as a copy's place. With the scan's report,
// each names the groups whose copy stands there now by the labels that keep to them.
std::vector<Diagnostic> place_text_notices(const ScanContext& context, AnalysisReport* report) {
  std::vector<Diagnostic> notices;
  const AcceptedFindings* configured = configured_accept(context);
  if (configured == nullptr) return notices;
  const std::string_view key = pillar_name(Pillar::duplication);
  const std::vector<std::string>* written = rule_for(*configured, key);
  if (written == nullptr) return notices;
  // Read once, and only when some text reads as a place.
  std::optional<std::vector<std::vector<CloneLocation>>> places;
  for (const std::string& text : *written) {
    const std::string read = read_finding_text(text, context);
    std::optional<LocationText> place = read_location_text(read);
    if (!place) continue;
    std::string message = fmt::format(kPlaceAcceptsNothing, key, quote_toml_string(text));
    if (report == nullptr) {
      message += kNoScanToName;
      notices.push_back(Diagnostic{Stage::config, context.config().load.file, std::move(message)});
      continue;
    }
    const std::string path = stored_place_path(place->path, context);
    place->path = path;
    if (!places) {
      places.emplace();
      places->reserve(report->duplication.size());
      for (const CloneGroup& group : report->duplication) places->push_back(clone_locations(group, report->root));
    }
    const std::vector<FindingIdentity>& identities = finding_identities(*report).at(Pillar::duplication);
    std::vector<std::string> labels;
    for (std::size_t group = 0; group < places->size(); ++group) {
      const std::vector<CloneLocation>& copies = (*places)[group];
      const bool there = std::any_of(copies.begin(), copies.end(),
                                     [&](const CloneLocation& location) { return names_location(*place, location); });
      if (there) labels.push_back(identities[group].label.fmt());
    }
    if (labels.empty()) {
      message += kNoGroupThere;
    } else if (labels.size() == 1) {
      message += fmt::format(kTheGroupThere, quoted_labels(labels));
    } else {
      message += fmt::format(kTheGroupsThere, quoted_labels(labels));
    }
    notices.push_back(Diagnostic{Stage::config, context.config().load.file, std::move(message)});
  }
  return notices;
}

}  // namespace

std::string read_finding_text(std::string_view text, const ScanContext& context) {
  std::string read;
  read.reserve(text.size());
  for (std::size_t index = 0; index < text.size(); ++index) {
    const bool word_start = index == 0 || text[index - 1] == ' ';
    if (word_start) {
      if (auto root = root_part(text.substr(index), context)) {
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
  // Given to the copy the group had, by a version whose verdicts already name one copy each.
  if (finding.earlier_copy_fingerprint &&
      triaged.given.contains(metrics::fingerprint_text(*finding.earlier_copy_fingerprint)))
    return true;
  if (finding.earlier_fingerprint != finding.fingerprint && !triaged.earlier.empty() &&
      triaged.earlier.contains(metrics::fingerprint_text(finding.earlier_fingerprint)))
    return true;
  return finding.renamed_from != nullptr && is_triaged(triaged, *finding.renamed_from);
}

bool is_accepted(const AcceptRules& accept, const FindingIdentity& finding, std::string_view pillar) {
  if (accept.empty()) return false;
  const std::string detector = finding.detector.fmt();
  const std::vector<std::string>* by_pillar = rule_for(accept, pillar);
  const std::vector<std::string>* by_detector = rule_for(accept, detector);
  if (by_pillar == nullptr && by_detector == nullptr) return false;
  const std::string label = finding.label.fmt();
  const Pillar own = finding.pillar;
  if (any_occurs(by_pillar, own, label) || any_occurs(by_detector, own, label)) return true;
  for (const std::optional<std::string>& earlier : {finding.label.earlier_fmt(), finding.label.earlier_copy_fmt()}) {
    if (earlier && (any_occurs(by_pillar, own, *earlier) || any_occurs(by_detector, own, *earlier))) return true;
  }
  return finding.renamed_from != nullptr && is_accepted(accept, *finding.renamed_from, pillar);
}

bool is_suppressed(const TriagedFingerprints& triaged, const AcceptRules& accept, const FindingIdentity& finding,
                   std::string_view pillar) {
  return is_triaged(triaged, finding) || is_accepted(accept, finding, pillar);
}

AcceptRules configured_accept_rules(const ScanContext& context) {
  const AcceptedFindings* configured = configured_accept(context);
  return configured != nullptr ? accept_rules_of(*configured, context) : AcceptRules{};
}

std::vector<Diagnostic> hiding_notices(const ScanContext& context, const AnalysisReport* report) {
  const RootConfig& config = context.config();
  if (config.set_aside()) return config.load.diagnostics;
  std::vector<Diagnostic> notices = config.accept_notices();
  if (report != nullptr) {
    notices.insert(notices.end(), report->accept_place_notices.begin(), report->accept_place_notices.end());
  } else {
    std::vector<Diagnostic> places = place_text_notices(context, nullptr);
    notices.insert(notices.end(), std::make_move_iterator(places.begin()), std::make_move_iterator(places.end()));
  }
  return notices;
}

void note_accept_place_texts(const ScanContext& context, AnalysisReport& report) {
  report.accept_place_notices = place_text_notices(context, &report);
  std::vector<Diagnostic>& issues = report.meta.issues;
  issues.insert(issues.end(), report.accept_place_notices.begin(), report.accept_place_notices.end());
}

void apply_triage_suppression(const ScanContext& context, AnalysisReport& report) {
  metrics::VerdictMap verdicts = metrics::load_triage(context.root());
  const AcceptRules accept = configured_accept_rules(context);
  if (verdicts.empty() && accept.empty()) return;
  const TriagedFingerprints triaged = triaged_fingerprints_of(verdicts);
  retain(report, [&](const auto&, const FindingIdentity& identity) {
    return !is_suppressed(triaged, accept, identity, pillar_name(identity.pillar));
  });
}

JudgedFindings judge_findings(const ScanContext& context, AnalysisReport& report) {
  const TriagedFingerprints triaged = triaged_fingerprints_of(metrics::load_triage(context.root()));
  const AcceptedFindings* configured = configured_accept(context);
  const AcceptRules accept = configured != nullptr ? accept_rules_of(*configured, context) : AcceptRules{};
  const IdentitiesByPillar& identities = finding_identities(report);
  JudgedFindings judged;
  for_each_section(std::as_const(report), [&](Pillar pillar, const auto& list) {
    std::vector<JudgedFinding>& section = judged[pillar];
    const std::vector<FindingIdentity>& section_identities = identities.at(pillar);
    section.reserve(list.size());
    for (std::size_t index = 0; index < list.size(); ++index) {
      JudgedFinding& finding = section.emplace_back();
      finding.identity = section_identities[index];
      finding.locations = locations_of(list[index], report.root);
      if (is_triaged(triaged, finding.identity)) {
        finding.judgement = Judgement::triaged;
      } else if (is_accepted(accept, finding.identity, pillar_name(pillar))) {
        finding.judgement = Judgement::accepted;
      }
    }
  });
  return judged;
}

}  // namespace ravlet
