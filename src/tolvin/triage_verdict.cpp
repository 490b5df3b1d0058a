#include "tolvin/triage_verdict.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "metrics/baselines.h"
#include "metrics/event_log.h"
#include "metrics/identity.h"
#include "metrics/state.h"
#include "metrics/store_dir.h"
#include "metrics/triage_store.h"
#include "scan_context/scan_context.h"
#include "util/unicode_case.h"

namespace ravlet {
namespace {

// The error's list names this many findings, the closest to the match first, and counts the rest:
// the whole list of a large project would fill the agent's context.
constexpr std::size_t kKnownListed = 10;

// A finding a request can name, under its fingerprint text.
struct Known {
  std::string label;
  // Empty for a stored verdict that names no finding of the scan or the baseline.
  std::string detector{};
  // The label earlier versions gave it, and its fingerprint then, where they differ from today's.
  std::optional<std::string> earlier_label{};
  std::optional<std::string> earlier_print{};
  std::vector<CloneLocation> locations{};
  // A clone group's label and fingerprint with the copy earlier versions gave it, where it differs.
  std::optional<std::string> earlier_copy_label{};
  std::optional<std::string> earlier_copy_print{};
  // The finding as earlier versions named its modules, and the fingerprint they gave it then.
  std::shared_ptr<const Known> renamed_from{};
  std::string renamed_print{};
};

using KnownFindings = std::map<std::string, Known>;

Known known_of(const FindingIdentity& identity, std::vector<CloneLocation> locations) {
  Known known{.label = identity.label.fmt(),
              .detector = identity.detector.fmt(),
              .earlier_label = identity.label.earlier_fmt(),
              .locations = std::move(locations)};
  if (identity.earlier_fingerprint != identity.fingerprint)
    known.earlier_print = metrics::fingerprint_text(identity.earlier_fingerprint);
  if (identity.earlier_copy_fingerprint) {
    known.earlier_copy_label = identity.label.earlier_copy_fmt();
    known.earlier_copy_print = metrics::fingerprint_text(*identity.earlier_copy_fingerprint);
  }
  if (identity.renamed_from != nullptr) {
    known.renamed_from = std::make_shared<const Known>(known_of(*identity.renamed_from, {}));
    known.renamed_print = metrics::fingerprint_text(identity.renamed_from->fingerprint);
  }
  return known;
}

using EarlierNames = std::unordered_map<std::string, std::vector<std::string>>;

void add_earlier_names(const FindingIdentity& identity, EarlierNames& names) {
  if (identity.earlier_copy_fingerprint) {
    if (std::optional<std::string> label = identity.label.earlier_copy_fmt())
      names[metrics::fingerprint_text(*identity.earlier_copy_fingerprint)].push_back(std::move(*label));
  }
  if (identity.earlier_fingerprint != identity.fingerprint) {
    if (std::optional<std::string> label = identity.label.earlier_fmt())
      names[metrics::fingerprint_text(identity.earlier_fingerprint)].push_back(std::move(*label));
  }
  if (const FindingIdentity* renamed = identity.renamed_from.get()) {
    names[metrics::fingerprint_text(renamed->fingerprint)].push_back(renamed->label.fmt());
    add_earlier_names(*renamed, names);
  }
}

// The labels earlier versions gave the findings of the scan, under the fingerprints they had then,
// where those differ from today's.
EarlierNames earlier_names(const std::vector<JudgedFinding>& scanned) {
  EarlierNames names;
  for (const JudgedFinding& finding : scanned) add_earlier_names(finding.identity, names);
  return names;
}

// Everything of the pillar that a request can name: the findings of the scan that a verdict hides
// and, on a branch with a recorded scan, those the report shows (not those the configuration
// accepts), the entries of that scan that no finding of the scan stands for, and, for a "clear",
// every stored verdict.
KnownFindings known_findings(const JudgedFindings* scanned, const metrics::BranchEntry* entry, Pillar pillar,
                             const metrics::VerdictMap* verdicts) {
  KnownFindings known;
  static const std::vector<JudgedFinding> kNone;
  const std::vector<JudgedFinding>& found =
      scanned != nullptr && scanned->contains(pillar) ? scanned->at(pillar) : kNone;
  // The ledger holds what the configuration accepts too; a verdict is not given to it.
  std::set<std::string> accepted;
  for (const JudgedFinding& finding : found) {
    if (finding.judgement == Judgement::accepted) {
      accepted.insert(metrics::fingerprint_text(finding.identity.fingerprint));
      continue;
    }
    if (entry == nullptr && finding.judgement == Judgement::open) continue;
    std::string print = metrics::fingerprint_text(finding.identity.fingerprint);
    if (auto same = known.find(print); same != known.end()) {
      // Findings that share one identity are one to triage; any of their places names it.
      same->second.locations.insert(same->second.locations.end(), finding.locations.begin(), finding.locations.end());
      continue;
    }
    known.emplace(std::move(print), known_of(finding.identity, finding.locations));
  }
  if (entry != nullptr) {
    if (auto part = entry->prints.find(pillar); part != entry->prints.end()) {
      // An entry that names findings of the scan as an earlier version did stands for them, so
      // that a verdict goes to what the scan shows.
      const auto renamed = earlier_names(found);
      for (const auto& [print, aged] : part->second) {
        if (known.contains(print) || accepted.contains(print)) continue;
        std::string label = aged.label.fmt();
        if (auto names = renamed.find(print); names != renamed.end() && std::ranges::count(names->second, label) > 0)
          continue;
        known.emplace(print, Known{.label = std::move(label),
                                   .detector = aged.detector.fmt(),
                                   .earlier_label = aged.label.earlier_fmt()});
      }
    }
  }
  if (verdicts != nullptr) {
    for (const auto& [print, verdict] : *verdicts) {
      if (verdict.pillar != pillar_name(pillar) || known.contains(print)) continue;
      known.emplace(print, Known{.label = verdict.label});
    }
  }
  return known;
}

bool holds_lowered(Pillar pillar, const std::string& label, const std::string& lowered) {
  return label_holds(pillar, lowercase_text(label), lowered);
}

// What a match says, lowered: as read against labels (`read_finding_text`) and as typed, since a
// verdict an earlier version stored keeps the label it was given, the root's spelling included.
struct MatchTexts {
  std::string read;
  std::string typed;
  std::optional<LocationText> place;  // a view into `read`
};

// By a piece of its label, or of the label it had before, or by the place of one of its copies.
bool matches(Pillar pillar, const Known& known, const MatchTexts& match) {
  for (const std::string* lowered : {&match.read, &match.typed}) {
    if (holds_lowered(pillar, known.label, *lowered)) return true;
    if (known.earlier_label && holds_lowered(pillar, *known.earlier_label, *lowered)) return true;
    if (known.earlier_copy_label && holds_lowered(pillar, *known.earlier_copy_label, *lowered)) return true;
  }
  if (known.renamed_from != nullptr && matches(pillar, *known.renamed_from, match)) return true;
  const std::optional<LocationText>& place = match.place;
  if (!place) return false;
  return std::any_of(known.locations.begin(), known.locations.end(), [&](const CloneLocation& location) {
    return names_location(*place, CloneLocation{lowercase_text(location.file), location.start_row, location.end_row});
  });
}

// By the whole of its label, or of one it had before: the one finding a match copied from a label
// means, though the label is part of another's (`util::helper (function)` of
// `functions.gamma.util::helper (function)`, a cycle `a ↔ b` of `a ↔ b ↔ c`).
bool is_labelled(const Known& known, const MatchTexts& match) {
  for (const std::string* lowered : {&match.read, &match.typed}) {
    for (const std::optional<std::string>& label :
         {std::optional<std::string>(known.label), known.earlier_label, known.earlier_copy_label}) {
      if (label && lowercase_text(*label) == *lowered) return true;
    }
  }
  return known.renamed_from != nullptr && is_labelled(*known.renamed_from, match);
}

// The place of a clone group in the error's list: its first copy that no other group shares.
std::unordered_map<std::string, std::string> listed_places(const KnownFindings& known) {
  std::unordered_map<std::string, std::size_t> groups_at;
  for (const auto& [print, finding] : known) {
    std::set<std::string> own;
    for (const CloneLocation& location : finding.locations) own.insert(location.text());
    for (const std::string& text : own) ++groups_at[text];
  }
  std::unordered_map<std::string, std::string> places;
  for (const auto& [print, finding] : known) {
    if (finding.locations.empty()) continue;
    std::string place = finding.locations.front().text();
    for (const CloneLocation& location : finding.locations) {
      std::string text = location.text();
      if (groups_at[text] == 1) {
        place = std::move(text);
        break;
      }
    }
    places.emplace(print, std::move(place));
  }
  return places;
}

// Three-letter pieces of the match that the text holds: a rough closeness that forgives a typo.
std::size_t shared_trigrams(const std::string& lowered_text, const std::vector<std::string_view>& trigrams) {
  return static_cast<std::size_t>(std::count_if(trigrams.begin(), trigrams.end(), [&](std::string_view trigram) {
    return lowered_text.find(trigram) != std::string::npos;
  }));
}

std::string known_list(const KnownFindings& known, const std::string& lowered) {
  const std::unordered_map<std::string, std::string> places = listed_places(known);
  std::vector<std::string> listed;
  listed.reserve(known.size());
  for (const auto& [print, finding] : known) {
    auto place = places.find(print);
    listed.push_back(place == places.end() ? finding.label : fmt::format("{} at {}", finding.label, place->second));
  }
  if (listed.size() <= kKnownListed) return fmt::format("{}", fmt::join(listed, " | "));

  std::set<std::string_view> distinct;
  for (std::size_t at = 0; at + 3 <= lowered.size(); ++at) distinct.insert(std::string_view(lowered).substr(at, 3));
  const std::vector<std::string_view> trigrams(distinct.begin(), distinct.end());
  std::vector<std::pair<std::size_t, std::size_t>> closeness;  // (shared trigrams, index)
  closeness.reserve(listed.size());
  for (std::size_t index = 0; index < listed.size(); ++index)
    closeness.emplace_back(shared_trigrams(lowercase_text(listed[index]), trigrams), index);
  std::stable_sort(closeness.begin(), closeness.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string_view> closest;
  for (std::size_t at = 0; at < kKnownListed; ++at) closest.push_back(listed[closeness[at].second]);
  return fmt::format("{} | and {} more", fmt::join(closest, " | "), listed.size() - kKnownListed);
}

// Takes back what an earlier version stored under the finding's earlier name; the verdicts
// withdrawn.
std::vector<metrics::Verdict> withdraw_earlier_verdicts(metrics::VerdictMap& verdicts, const Known& finding,
                                                        std::string_view pillar) {
  std::vector<metrics::Verdict> withdrawn;
  auto earlier = [&](const metrics::Verdict& given) { return !given.identity && given.pillar == pillar; };
  if (finding.earlier_print) {
    if (auto stored = verdicts.find(*finding.earlier_print); stored != verdicts.end() && earlier(stored->second)) {
      withdrawn.push_back(stored->second);
      verdicts.erase(stored);
    }
  }
  // Verdicts given to the copy a clone group had are marked as naming one finding, as now.
  if (finding.earlier_copy_print) {
    if (auto stored = verdicts.find(*finding.earlier_copy_print);
        stored != verdicts.end() && stored->second.pillar == pillar) {
      withdrawn.push_back(stored->second);
      verdicts.erase(stored);
    }
  }
  if (finding.earlier_label) {
    // Earlier versions also keyed a file by the root's spelling; the label still names it.
    std::erase_if(verdicts, [&](const auto& stored) {
      if (!earlier(stored.second) || stored.second.label != *finding.earlier_label) return false;
      withdrawn.push_back(stored.second);
      return true;
    });
  }
  if (finding.renamed_from != nullptr) {
    auto stored = verdicts.find(finding.renamed_print);
    if (stored != verdicts.end() && stored->second.pillar == pillar) {
      withdrawn.push_back(stored->second);
      verdicts.erase(stored);
    }
    std::vector<metrics::Verdict> more = withdraw_earlier_verdicts(verdicts, *finding.renamed_from, pillar);
    withdrawn.insert(withdrawn.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  }
  return withdrawn;
}

// The detector a verdict is counted under: its own, or the finding's as the request knows it.
std::string counted_detector(const metrics::Verdict& verdict, const std::string& known) {
  return verdict.detector.value_or(known);
}

}  // namespace

Expected<std::vector<MarkedFinding>> apply_triage_verdict(
    const ScanContext& context, const std::string& branch, const TriageScan& scan, const std::string& pillar,
    const std::string& match, const std::string& verdict, std::optional<std::string> note) {
  if (verdict != "debt" && verdict != "false_positive" && verdict != "clear")
    return Error("verdict must be debt | false_positive | clear");
  const std::string& root = context.root();
  metrics::BranchBaselines baselines = metrics::load_last_scan(root);
  std::optional<metrics::BranchEntry> entry = metrics::take_branch_entry(baselines, branch);
  MatchTexts texts{lowercase_text(read_finding_text(match, context)), lowercase_text(match), std::nullopt};
  texts.place = read_location_text(texts.read);
  const std::string& lowered = texts.read;
  auto pillar_value = pillar_from_name(pillar);
  if (!pillar_value) return Error::format("unknown pillar '{}'", pillar);
  const bool clear = verdict == "clear";
  // A verdict is given among what a recorded scan of the branch reported; one is withdrawn
  // wherever it was given.
  if (!entry && !clear) return Error::format("no '{}' finding matches '{}'; known: none (scan first)", pillar, match);

  const std::optional<JudgedFindings> scanned = scan ? scan() : std::nullopt;
  const metrics::VerdictMap stored = clear ? metrics::load_triage_quietly(root) : metrics::VerdictMap{};
  const KnownFindings known = known_findings(scanned ? &*scanned : nullptr, entry ? &*entry : nullptr, *pillar_value,
                                             clear ? &stored : nullptr);
  std::vector<const KnownFindings::value_type*> picked;
  for (const auto& item : known)
    if (matches(*pillar_value, item.second, texts)) picked.push_back(&item);
  if (std::any_of(picked.begin(), picked.end(), [&](const auto* item) { return is_labelled(item->second, texts); }))
    std::erase_if(picked, [&](const auto* item) { return !is_labelled(item->second, texts); });
  if (picked.empty()) {
    std::string list;
    if (!known.empty()) {
      list = known_list(known, lowered);
    } else if (!entry) {
      list = "none (scan first)";
    } else {
      list = fmt::format("none (the last scan found no '{}' finding)", pillar);
    }
    return Error::format("no '{}' finding matches '{}'; known: {}", pillar, match, list);
  }

  auto lock = metrics::acquire_metrics_lock(root, "triage.lock");
  if (!lock) return std::move(lock).error();
  // A damaged file is kept aside instead of being silently replaced.
  auto loaded = metrics::load_triage_for_update(root);
  if (!loaded) return std::move(loaded).error();
  metrics::VerdictMap verdicts = std::move(*loaded);
  std::vector<MarkedFinding> marked;
  std::vector<metrics::Verdict> earlier_withdrawn;
  for (const auto* item : picked) {
    const auto& [print, finding] = *item;
    MarkedFinding& mark = marked.emplace_back(MarkedFinding{finding.label, finding.detector, false, {}});
    // What the finding's standing verdict was is taken back from its detector's counts, so that a
    // finding counts once, by the verdict it has now.
    auto stored = verdicts.find(print);
    if (clear) {
      if (stored != verdicts.end()) {
        mark.withdrawn.emplace_back(stored->second.verdict, counted_detector(stored->second, finding.detector));
        verdicts.erase(stored);
      }
      for (metrics::Verdict& withdrawn : withdraw_earlier_verdicts(verdicts, finding, pillar)) {
        mark.withdrawn.emplace_back(withdrawn.verdict, counted_detector(withdrawn, finding.detector));
        earlier_withdrawn.push_back(std::move(withdrawn));
      }
      continue;
    }
    if (stored != verdicts.end() && stored->second.verdict == verdict) {
      // Marked again as it was: counted when first given.
    } else {
      mark.given = true;
      if (stored != verdicts.end())
        mark.withdrawn.emplace_back(stored->second.verdict, counted_detector(stored->second, finding.detector));
    }
    std::optional<std::string> detector;
    if (!finding.detector.empty()) detector = finding.detector;
    verdicts[print] = metrics::Verdict{verdict, pillar, finding.label, metrics::unix_now_secs(), note,
                                       metrics::kQualifiedIdentities, std::move(detector)};
  }
  Status saved = metrics::save_triage(root, verdicts);
  lock->release();
  if (!saved) return std::move(saved).error();
  // A withdrawn verdict of an earlier version is named too: it brought back what else it hid.
  for (metrics::Verdict& withdrawn : earlier_withdrawn) {
    const bool named = std::any_of(marked.begin(), marked.end(),
                                   [&](const MarkedFinding& finding) { return finding.label == withdrawn.label; });
    if (!named) marked.push_back(MarkedFinding{std::move(withdrawn.label), std::string(), false, {}});
  }
  return marked;
}

Expected<std::vector<std::string>> triage_finding(metrics::MetricsState& state, const ScanContext& context,
                                                  const TriageScan& scan, const std::string& pillar,
                                                  const std::string& match, const std::string& verdict,
                                                  std::optional<std::string> note) {
  const std::string& root = context.root();
  std::optional<std::string> branch = context.branch().get();
  if (!branch) return Error("triage requires a named git branch");
  auto marked = apply_triage_verdict(context, *branch, scan, pillar, match, verdict, note);
  if (!marked) return std::move(marked).error();
  // Per (verdict, detector): verdicts given and taken back.
  std::map<std::pair<std::string, std::string>, std::pair<std::uint64_t, std::uint64_t>> counts;
  for (const MarkedFinding& finding : *marked) {
    if (finding.given) ++counts[{verdict, finding.detector}].first;
    for (const auto& [word, detector] : finding.withdrawn)
      if (!detector.empty()) ++counts[{word, detector}].second;
  }
  if (!counts.empty() && metrics::metrics_enabled(state, context)) {
    for (const auto& [key, count] : counts) {
      const auto& [word, detector] = key;
      metrics::Event event;
      event.branch = *branch;
      event.session = state.session_id();
      event.ts = metrics::unix_now_secs();
      metrics::OutcomeEvent outcome{detector, word, count.first, std::nullopt, std::nullopt};
      if (count.first > 0) outcome.detail = note;
      if (count.second > 0) outcome.withdrawn = count.second;
      event.data = std::move(outcome);
      state.record_event(root, std::move(event));
    }
    // The verdicts are stored; their counts go to the log now, not at the next tick.
    metrics::flush_metrics(state);
  }
  std::vector<std::string> labels;
  for (MarkedFinding& finding : *marked) labels.push_back(std::move(finding.label));
  return labels;
}

}  // namespace ravlet
