/*
 * Builds the value report of one repository from its local metrics: the stored totals, the event
 * log, the branch's last-scan baseline and the triage verdicts. build_value_report first flushes
 * pending events and settles the on-disk records, then reads each source once and passes the
 * pieces to the section builders, which are pure functions from totals or fingerprint sets to
 * JSON. Ratios and day means are rounded to two decimals, and a zero denominator gives 0. One walk
 * of the event log fills both the recent-window Totals and the branch's blocked and fixed
 * fingerprint sets, which gate_conversion_section compares against the baseline's open set.
 */
#include "tolvin/value_report.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "config/config.h"
#include "config/load.h"
#include "metrics/booking.h"
#include "metrics/event_log.h"
#include "metrics/state.h"
#include "metrics/totals.h"
#include "metrics/triage_store.h"
#include "scan_context/scan_context.h"
#include "tolvin/precision.h"
#include "tolvin/triage_suppression.h"
#include "util/filesystem_path.h"

namespace ravlet {
namespace {

using nlohmann::json;

constexpr double kSecondsPerDay = 86'400.0;
constexpr std::uint64_t kStaleAfterSecs = 604'801;
constexpr std::uint64_t kRecentWindowSecs = 2'592'000;

// Rounds to two decimals, with halves rounded away from zero by std::round: 0.125 gives 0.13 and
// 2/3 gives 0.67.
double rounded(double value) { return std::round(value * 100.0) / 100.0; }

// A zero denominator gives 0.0 instead of NaN or infinity, so a section with no data still shows a
// number.
double ratio(std::uint64_t numerator, std::uint64_t denominator) {
  if (denominator == 0) return 0.0;
  return rounded(static_cast<double>(numerator) / static_cast<double>(denominator));
}

// A detector with no resolved entry counts as zero.
std::uint64_t resolved_count(const metrics::Totals& totals, const std::string& detector) {
  auto it = totals.resolved_by_detector.find(detector);
  return it == totals.resolved_by_detector.end() ? 0 : it->second.count;
}

// Holds the same per-detector sections as the all-time report, computed over the totals of events
// at or after `since`.
json recent_section(const metrics::Totals& recent, std::uint64_t since) {
  return json{{"fix_reintroductions_by_detector", fix_reintroductions_section(recent)},
              {"mean_resolution_days", mean_resolution_days_section(recent.resolved_by_detector)},
              {"precision_by_detector", precision_by_detector_section(recent)},
              {"scans", recent.scans},
              {"since_unix", since}};
}

}  // namespace

// The fingerprint is not serialized; a row shows only pillar, label and age.
json StaleFinding::to_value() const {
  return json{{"days_unresolved", days_unresolved}, {"finding", finding}, {"pillar", pillar}};
}

std::vector<StaleFinding> collect_stale_findings(const metrics::PrintsMap& prints, std::uint64_t now,
                                                 const std::unordered_set<std::string>& triaged) {
  std::vector<StaleFinding> rows;
  for (const auto& [pillar, entries] : prints) {
    for (const auto& [print, entry] : entries) {
      // A first_seen later than `now` gives age 0 instead of an unsigned wraparound.
      std::uint64_t age = now > entry.first_seen ? now - entry.first_seen : 0;
      if (age < kStaleAfterSecs) continue;
      // A verdict on the fingerprint a finding was renamed from still covers it. An empty
      // `triaged` skips both lookups.
      if (!triaged.empty() && (triaged.contains(print) ||
                               (entry.renamed_from && triaged.contains(entry.renamed_from->print))))
        continue;
      // Age is in whole days by integer division: 604'801 seconds gives 7.
      rows.push_back(StaleFinding{std::string(pillar_name(pillar)), print, entry.label.fmt(),
                                  age / 86'400});
    }
  }
  // The sort is stable, so rows of equal age keep the order in which the maps were walked, and the
  // oldest rows come first.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const StaleFinding& a, const StaleFinding& b) { return a.days_unresolved > b.days_unresolved; });
  return rows;
}

// Candidate detectors come from both the resolved counts and the outcome keys, so a detector with
// only verdicts still appears. A detector whose three counts sum to zero is left out. Resolved and
// debt both count as true findings: 6 resolved, 2 debt and 2 false_positive give 8/10 = 0.8.
json precision_by_detector_section(const metrics::Totals& totals) {
  std::set<std::string> candidates;
  for (const auto& [detector, stat] : totals.resolved_by_detector) candidates.insert(detector);
  for (const auto& [key, count] : totals.outcomes) candidates.insert(key.second);
  json section = json::object();
  for (const std::string& detector : candidates) {
    std::uint64_t resolved = resolved_count(totals, detector);
    std::uint64_t debt = verdict_count(totals, "debt", detector);
    std::uint64_t false_positive = verdict_count(totals, "false_positive", detector);
    std::uint64_t total = resolved + debt + false_positive;
    if (total == 0) continue;
    section[detector] = json{{"debt", debt},
                             {"false_positive", false_positive},
                             {"precision", ratio(resolved + debt, total)},
                             {"resolved", resolved}};
  }
  return section;
}

// _overall pools seconds and counts rather than averaging the per-detector means. Example: A has
// count 1 and 86'400 s, B has count 3 and 518'400 s; that gives A 1.0, B 2.0 and _overall
// 604'800/4/86'400 = 1.75.
json mean_resolution_days_section(const metrics::DetectorStats& resolved) {
  json section = json::object();
  std::uint64_t count = 0, seconds = 0;
  for (const auto& [detector, stat] : resolved) {
    if (stat.count == 0) continue;
    section[detector] = rounded(static_cast<double>(stat.secs_total) / static_cast<double>(stat.count) / kSecondsPerDay);
    count += stat.count;
    seconds += stat.secs_total;
  }
  if (count > 0) section["_overall"] = rounded(static_cast<double>(seconds) / static_cast<double>(count) / kSecondsPerDay);
  return section;
}

// Rate is reintroductions divided by the same detector's resolved count; with nothing resolved,
// ratio makes it 0.
json fix_reintroductions_section(const metrics::Totals& totals) {
  json section = json::object();
  for (const auto& [detector, stat] : totals.reintroduced_by_detector) {
    if (stat.count == 0) continue;
    std::uint64_t resolved = resolved_count(totals, detector);
    section[detector] = json{
        {"mean_days_until_reintroduced",
         rounded(static_cast<double>(stat.secs_total) / static_cast<double>(stat.count) / kSecondsPerDay)},
        {"rate", ratio(stat.count, resolved)},
        {"reintroduced", stat.count},
        {"resolved", resolved}};
  }
  return section;
}

// gate_share is the gate-origin count over all scans counted by origin: 3 gate scans out of 12
// give 0.25.
json gate_funnel_section(const metrics::Totals& totals) {
  std::uint64_t sum = 0;
  json by_origin = json::object();
  for (const auto& [origin, count] : totals.scans_by_origin) {
    by_origin[origin] = count;
    sum += count;
  }
  auto gate = totals.scans_by_origin.find("gate");
  std::uint64_t gate_count = gate == totals.scans_by_origin.end() ? 0 : gate->second;
  return json{{"by_origin", by_origin}, {"gate_share", ratio(gate_count, sum)}};
}

json gate_conversion_section(const std::set<std::string>& blocked, const std::set<std::string>& open,
                             const std::set<std::string>& fixed, bool has_baseline) {
  std::uint64_t n = blocked.size();
  // With no blocked findings the section carries only the zero count, with no "resolved" key;
  // usage.cpp's fixed_count then falls back to summing.
  if (n == 0) return json{{"blocked_findings", 0}};
  // Without a baseline there is no open set, so still-open cannot be told from fixed; the rate is
  // null and a note is returned instead.
  if (!has_baseline)
    return json{{"blocked_findings", n},
                {"conversion_rate", nullptr},
                {"note", "no full baseline recorded yet \xe2\x80\x94 run pilk_sniff once so resolved vs. escaped can be measured"}};
  // A blocked finding is converted when it left the code, not when it was hidden or when the
  // configuration no longer finds it: those stay in the ledger, or were never booked as fixed.
  std::uint64_t still_open = 0, resolved = 0;
  // A fingerprint that is both open and fixed counts as still open. One in neither set counts
  // toward neither total, so resolved plus still_open can be less than n. Example: 4 blocked, 1
  // open and 2 fixed give a rate of 0.5.
  for (const std::string& print : blocked) {
    if (open.contains(print)) {
      ++still_open;
    } else if (fixed.contains(print)) {
      ++resolved;
    }
  }
  return json{{"blocked_findings", n},
              {"conversion_rate", ratio(resolved, n)},
              {"resolved", resolved},
              {"still_open", still_open}};
}

json search_health_section(const metrics::Totals& totals) {
  return json{{"searches", totals.searches},
              {"zero_hit", totals.searches_zero_hit},
              {"zero_hit_rate", ratio(totals.searches_zero_hit, totals.searches)}};
}

json self_health_section(const metrics::Totals& totals) {
  // Multiplied by 1000 before dividing, so the two rates are per thousand files or lines: 500 ms
  // over 2'000 files gives 500'000/2'000 = 250.
  std::uint64_t ms_thousands = totals.scan_ms_total * 1000;
  return json{{"mean_files", ratio(totals.scan_files_total, totals.scans)},
              {"mean_scan_ms", ratio(totals.scan_ms_total, totals.scans)},
              {"ms_per_kfile", ratio(ms_thousands, totals.scan_files_total)},
              {"ms_per_kloc", ratio(ms_thousands, totals.scan_loc_total)},
              {"scans", totals.scans}};
}

json config_pressure_section(const metrics::Totals& totals, const Config& config) {
  return json{{"changes", totals.config_changes},
              {"scope",
               {{"boundary_rules", config.boundaries.forbidden.size()},
                {"duplication_exclude_globs", config.duplication.exclude.size()},
                {"duplication_threshold", config.duplication.threshold},
                {"exclude_globs", config.exclude.size()}}}};
}

// Produces one advice line per low-precision detector, one per detector whose fixes were
// reintroduced more than once, and a possible warning about boundary rules.
json calibration_section(const metrics::Totals& totals, const Config& config, bool boundaries_logged) {
  json advice = json::array();
  for (const std::string& detector : low_precision_detectors(totals))
    advice.push_back(fmt::format(
        "{}: low precision ({} false-positive verdict(s)) \xe2\x80\x94 consider tuning the threshold or adding an exclude glob",
        detector, verdict_count(totals, "false_positive", detector)));
  for (const auto& [detector, stat] : totals.reintroduced_by_detector)
    if (stat.count > 1)
      advice.push_back(fmt::format(
          "{}: {} fix(es) regressed \xe2\x80\x94 likely a hotspot; a stronger fix or a guard may stick better than re-reporting",
          detector, stat.count));
  // The count per detector is the last scan's: a rule whose violation was fixed since fired all the
  // same, as its fix, its return or a scan the log holds shows.
  const bool fired = totals.reported_by_detector.contains("boundaries") ||
                     totals.resolved_by_detector.contains("boundaries") ||
                     totals.reintroduced_by_detector.contains("boundaries") || boundaries_logged;
  // The warning needs configured rules, more than 5 recorded scans and no sign of a boundary
  // finding, so a repository with 5 or fewer scans never gets it.
  if (!config.boundaries.forbidden.empty() && totals.scans > 5 && !fired)
    advice.push_back(
        "boundary rules are configured but have never fired in any scan \xe2\x80\x94 confirm their `from`/`to` still match "
        "real modules (a typo silently never matches)");
  return advice;
}

// When metrics are disabled, only a note is returned. Otherwise the flush and both settle steps
// run before anything is read, so the totals and the log include every event booked so far.
json build_value_report(metrics::MetricsState& state, const ScanContext& context) {
  const std::string& root = context.root();
  if (!metrics::metrics_enabled(state, context))
    return json{{"note", "this data is local-only and never transmitted in any case"},
                {"self_improvement", "disabled for this repo ([self_improvement] enabled = false)"}};
  metrics::flush_metrics(state);
  // A writer killed between the ledger and the log left its booking out of the log, and one
  // killed between the log and the totals left the totals behind the log.
  metrics::settle_last_booking(root);
  metrics::settle_metrics(root);
  metrics::VerdictMap triage = metrics::load_triage(root);
  const std::optional<std::string> named = context.branch().get();
  // Without a branch name, events are matched against "unbranched" and no baseline is loaded.
  std::string branch = named.value_or("unbranched");
  metrics::Totals totals = metrics::load_totals(root);
  const Config defaults;
  Expected<const Config*> loaded = context.config().strict();
  // A configuration that fails strict loading is replaced by the defaults, so the report is still
  // produced.
  const Config& config = loaded ? **loaded : defaults;
  std::uint64_t now = metrics::unix_now_secs();
  // Clamped at 0 so that the window start cannot wrap below the epoch.
  std::uint64_t since = now >= kRecentWindowSecs ? now - kRecentWindowSecs : 0;
  metrics::Totals recent;
  std::set<std::string> blocked, open, fixed;
  bool boundaries_logged = false;
  auto add_fixed = [&](const std::optional<std::vector<std::string>>& prints_fixed) {
    if (prints_fixed) fixed.insert(prints_fixed->begin(), prints_fixed->end());
  };
  // One pass, event by event, so that a log of any size is read without being held.
  Status read = metrics::for_each_event(root, [&](metrics::Event event) {
    // The recent totals and boundaries_logged take events from every branch; only the blocked and
    // fixed sets below are limited to this branch.
    if (event.ts >= since) recent.apply(event);
    if (const auto* scan = std::get_if<metrics::ScanEvent>(&event.data)) {
      if (auto boundaries = scan->reported.find("boundaries"); boundaries != scan->reported.end() && boundaries->second > 0)
        boundaries_logged = true;
    }
    if (event.branch != branch) return;
    if (const auto* block = std::get_if<metrics::GateBlockEvent>(&event.data)) {
      blocked.insert(block->fingerprints.begin(), block->fingerprints.end());
    } else if (const auto* scan = std::get_if<metrics::ScanEvent>(&event.data)) {
      add_fixed(scan->fixed);
    } else if (const auto* resolve = std::get_if<metrics::AutoResolveEvent>(&event.data)) {
      add_fixed(resolve->fixed);
    }
  });
  // A log that cannot be read holds no events.
  if (!read) {
    recent = {};
    boundaries_logged = false;
    blocked.clear();
    fixed.clear();
  }

  metrics::PrintsMap prints;
  bool has_baseline = false;
  // Only a named branch can have a baseline. Without one, has_baseline stays false and gate
  // conversion reports a null rate.
  if (named) {
    metrics::BranchBaselines baselines = metrics::load_last_scan(root);
    if (auto entry = metrics::take_branch_entry(baselines, *named)) {
      prints = std::move(entry->prints);
      has_baseline = true;
      // Fixes that earlier versions booked, which named no fingerprint, for as long as kept.
      for (const auto& [print, record] : entry->history) fixed.insert(print);
    }
  }
  // A finding blocked before earlier versions' name for it changed is still the one in the ledger.
  for (const auto& [pillar, entries] : prints) {
    for (const auto& [print, entry] : entries) {
      open.insert(print);
      if (entry.renamed_from) open.insert(entry.renamed_from->print);
    }
  }

  metrics::SessionTotals session = state.session_totals(root);
  std::unordered_set<std::string> triaged;
  for (const auto& [print, verdict] : triage) triaged.insert(print);
  // The ledger holds what the configuration accepts too: accepted is decided, not awaiting triage.
  if (const AcceptRules accept = configured_accept_rules(context); !accept.empty()) {
    for (auto& [pillar, entries] : prints) {
      std::erase_if(entries, [&](const auto& entry) {
        const metrics::AgedEntry& aged = entry.second;
        auto labelled = [&](const Label& label) {
          // The identity fills only detector, label and pillar; a renamed entry's former label is
          // attached as renamed_from for is_accepted.
          return FindingIdentity{aged.detector, label, 0, pillar, 0, std::nullopt, nullptr};
        };
        FindingIdentity identity = labelled(aged.label);
        if (aged.renamed_from)
          identity.renamed_from = std::make_shared<const FindingIdentity>(labelled(aged.renamed_from->label));
        return is_accepted(accept, identity, pillar_name(pillar));
      });
    }
  }
  json stale = json::array();
  // Takes a fresh clock reading, not `now`.
  for (const StaleFinding& row : collect_stale_findings(prints, metrics::unix_now_secs(), triaged))
    stale.push_back(row.to_value());
  json triaged_rows = json::array();
  // Every stored verdict is listed, whatever the branch.
  for (const auto& [print, verdict] : triage) triaged_rows.push_back(verdict.to_value());

  // nlohmann::json objects keep their keys sorted, so the output order does not follow the order
  // of these assignments.
  json report = json::object();
  report["privacy"] = "local-only metrics from .ravlet/local-metrics/ \xe2\x80\x94 never exported";
  report["session"] = json{{"id", session.session_id},
                           {"started_unix", session.started_unix},
                           {"totals", session.totals.serialize_value()}};
  report["precision_by_detector"] = precision_by_detector_section(totals);
  report["mean_resolution_days"] = mean_resolution_days_section(totals.resolved_by_detector);
  report["fix_reintroductions_by_detector"] = fix_reintroductions_section(totals);
  report["gate_funnel"] = gate_funnel_section(totals);
  report["gate_conversion"] = gate_conversion_section(blocked, open, fixed, has_baseline);
  report["search_health"] = search_health_section(totals);
  report["self_health"] = self_health_section(totals);
  report["config_pressure"] = config_pressure_section(totals, config);
  report["calibration"] = calibration_section(totals, config, boundaries_logged);
  report["recent_30d"] = recent_section(recent, since);
  report["all_time"] = totals.serialize_value();
  report["branch"] = branch;
  report["stale_findings"] = std::move(stale);
  report["triaged"] = std::move(triaged_rows);
  return report;
}

}  // namespace ravlet
