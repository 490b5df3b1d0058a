#include "tolvin/triage_verdict.h"

#include <map>

#include <fmt/format.h>

#include "metrics/state.h"
#include "metrics/store_dir.h"
#include "metrics/triage_store.h"
#include "scan_context/scan_context.h"
#include "util/unicode_case.h"

namespace ravlet {

std::vector<TriageCandidate> collect_triage_candidates(const std::map<std::string, metrics::AgedEntry>& prints,
                                                       const std::string& lowercased_match) {
  std::vector<TriageCandidate> candidates;
  for (const auto& [print, entry] : prints) {
    std::string label = entry.label.fmt();
    if (lowercase_text(label).find(lowercased_match) == std::string::npos) continue;
    candidates.push_back(TriageCandidate{print, std::move(label), entry.detector.fmt()});
  }
  return candidates;
}

std::vector<std::pair<std::string, std::string>> collect_marked_findings(const std::vector<TriageCandidate>& candidates) {
  std::vector<std::pair<std::string, std::string>> marked;
  for (const TriageCandidate& candidate : candidates) marked.emplace_back(candidate.label, candidate.detector);
  return marked;
}

Expected<std::vector<std::pair<std::string, std::string>>> apply_triage_verdict(
    const std::string& root, const std::string& branch, const std::string& pillar, const std::string& match,
    const std::string& verdict, std::optional<std::string> note) {
  if (verdict != "debt" && verdict != "false_positive" && verdict != "clear")
    return Error("verdict must be debt | false_positive | clear");
  metrics::BranchBaselines baselines = metrics::load_last_scan(root);
  std::optional<metrics::BranchEntry> entry = metrics::take_branch_entry(baselines, branch);
  std::string lowered = lowercase_text(match);
  auto pillar_value = pillar_from_name(pillar);
  if (!pillar_value) return Error::format("unknown pillar '{}'", pillar);
  const std::map<std::string, metrics::AgedEntry>* part = nullptr;
  if (entry) {
    if (auto it = entry->prints.find(*pillar_value); it != entry->prints.end()) part = &it->second;
  }
  std::vector<TriageCandidate> candidates;
  if (part != nullptr) candidates = collect_triage_candidates(*part, lowered);
  if (candidates.empty()) {
    std::string known;
    if (!entry) {
      known = "none (scan first)";
    } else if (part == nullptr || part->empty()) {
      known = fmt::format("none (the last scan found no '{}' finding)", pillar);
    } else {
      for (const auto& [print, aged] : *part) {
        if (!known.empty()) known += " | ";
        known += aged.label.fmt();
      }
    }
    return Error::format("no '{}' finding matches '{}'; known: {}", pillar, match, known);
  }

  auto lock = metrics::acquire_metrics_lock(root, "triage.lock");
  if (!lock) return std::move(lock).error();
  // A damaged file is kept aside instead of being silently replaced.
  auto loaded = metrics::load_triage_for_update(root);
  if (!loaded) return std::move(loaded).error();
  metrics::VerdictMap verdicts = std::move(*loaded);
  auto marked = collect_marked_findings(candidates);
  for (const TriageCandidate& candidate : candidates) {
    if (verdict == "clear") {
      verdicts.erase(candidate.fingerprint);
      // A verdict an earlier version stored under the finding's old name hides it too.
      if (std::optional<std::string> earlier = part->at(candidate.fingerprint).label.earlier_fmt()) {
        std::erase_if(verdicts, [&](const auto& stored) {
          const metrics::Verdict& given = stored.second;
          return !given.identity && given.pillar == pillar && given.label == *earlier;
        });
      }
    } else {
      verdicts[candidate.fingerprint] = metrics::Verdict{
          verdict, pillar, candidate.label, metrics::unix_now_secs(), note, metrics::kQualifiedIdentities};
    }
  }
  Status saved = metrics::save_triage(root, verdicts);
  lock->release();
  if (!saved) return std::move(saved).error();
  return marked;
}

Expected<std::vector<std::string>> triage_finding(metrics::MetricsState& state, const ScanContext& context,
                                                  const std::string& pillar, const std::string& match,
                                                  const std::string& verdict, std::optional<std::string> note) {
  const std::string& root = context.root();
  std::optional<std::string> branch = context.branch().get();
  if (!branch) return Error("triage requires a named git branch");
  auto marked = apply_triage_verdict(root, *branch, pillar, match, verdict, note);
  if (!marked) return std::move(marked).error();
  if (verdict == "debt" || verdict == "false_positive") {
    std::map<std::string, std::uint64_t> per_detector;
    for (const auto& [label, detector] : *marked) ++per_detector[detector];
    for (const auto& [detector, count] : per_detector) {
      if (!metrics::metrics_enabled(state, context)) continue;
      metrics::Event event;
      event.branch = *branch;
      event.session = state.session_id();
      event.ts = metrics::unix_now_secs();
      event.data = metrics::OutcomeEvent{detector, verdict, count, note};
      state.record_event(root, std::move(event));
    }
  }
  std::vector<std::string> labels;
  for (auto& [label, detector] : *marked) labels.push_back(std::move(label));
  return labels;
}

}  // namespace ravlet
