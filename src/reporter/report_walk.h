#pragma once
// One walk over the five finding lists of a report: cycles, dead code, boundaries, duplication,
// smells, each in its order. Every narrowing step drops findings only through `retain` (and cuts
// or reorders them only through the steps below), so the identities that the report keeps beside
// its findings, computed once from the typed findings, stay paired with them to the end.

#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

#include "findings/finding_identity.h"
#include "reporter/report.h"

namespace ravlet {

// `visit(pillar, list)` for the five lists in walk order.
template <typename Report, typename Visit>
void for_each_section(Report& report, Visit&& visit) {
  visit(Pillar::cycles, report.cycles);
  visit(Pillar::dead_code, report.dead_code);
  visit(Pillar::boundaries, report.boundaries);
  visit(Pillar::duplication, report.duplication);
  visit(Pillar::smells, report.smells);
}

std::size_t count_findings(const AnalysisReport& report);

// Every finding's identity, each list in the order of its section: computed from the typed
// findings the first time it is asked for, then kept beside the report.
const IdentitiesByPillar& finding_identities(AnalysisReport& report);

// The identities handed over (computed first when the report has none); the report keeps none.
IdentitiesByPillar take_finding_identities(AnalysisReport& report);

namespace report_walk_detail {

template <typename Judge, typename Finding>
constexpr bool judges_by_identity() {
  return std::is_invocable_v<Judge&, const Finding&, const FindingIdentity&>;
}

template <typename Judge>
constexpr bool judges_any_by_identity() {
  return judges_by_identity<Judge, CycleFinding>() || judges_by_identity<Judge, DeadCodeFinding>() ||
         judges_by_identity<Judge, BoundaryViolation>() || judges_by_identity<Judge, CloneGroup>() ||
         judges_by_identity<Judge, SmellFinding>();
}

// The identities of one section; null when the report has not computed them.
std::vector<FindingIdentity>* section_identities(AnalysisReport& report, Pillar pillar);

template <typename Judge, typename Finding>
bool judge(Judge& judging, const Finding& finding, const std::vector<FindingIdentity>* identities, std::size_t index) {
  if constexpr (judges_by_identity<Judge, Finding>()) {
    return judging(finding, (*identities)[index]);
  } else {
    return judging(finding);
  }
}

template <typename Item>
void keep_first(std::vector<Item>& items, std::size_t count) {
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(count), items.end());
}

template <typename Item>
void keep_order(std::vector<Item>& items, const std::vector<std::size_t>& order) {
  std::vector<Item> ordered;
  ordered.reserve(items.size());
  for (std::size_t index : order) ordered.push_back(std::move(items[index]));
  items = std::move(ordered);
}

template <typename Finding>
void apply_order(std::vector<Finding>& list, std::vector<FindingIdentity>* identities,
                 const std::vector<std::size_t>& order) {
  keep_order(list, order);
  if (identities != nullptr) keep_order(*identities, order);
}

}  // namespace report_walk_detail

// Keeps in each list the findings that `keep` accepts, in their order, and drops the rest with
// their identities. `keep(finding)` judges the typed finding; `keep(finding, identity)` judges it
// with its identity, computed first when the report has none yet. Findings are judged one by one
// in walk order, so a `keep` may count what it has seen.
template <typename Keep>
void retain(AnalysisReport& report, Keep&& keep) {
  if constexpr (report_walk_detail::judges_any_by_identity<Keep>()) finding_identities(report);
  for_each_section(report, [&](Pillar pillar, auto& list) {
    std::vector<FindingIdentity>* identities = report_walk_detail::section_identities(report, pillar);
    std::size_t kept = 0;
    for (std::size_t index = 0; index < list.size(); ++index) {
      if (!report_walk_detail::judge(keep, std::as_const(list[index]), identities, index)) continue;
      if (kept != index) {
        list[kept] = std::move(list[index]);
        if (identities != nullptr) (*identities)[kept] = std::move((*identities)[index]);
      }
      ++kept;
    }
    report_walk_detail::keep_first(list, kept);
    if (identities != nullptr) report_walk_detail::keep_first(*identities, kept);
  });
}

// Moves the findings that `last` picks behind the others in each list, keeping the order within
// both groups. `last` takes a finding, or a finding and its identity, as `keep` does above.
template <typename Last>
void move_behind(AnalysisReport& report, Last&& last) {
  if constexpr (report_walk_detail::judges_any_by_identity<Last>()) finding_identities(report);
  for_each_section(report, [&](Pillar pillar, auto& list) {
    std::vector<FindingIdentity>* identities = report_walk_detail::section_identities(report, pillar);
    std::vector<std::size_t> order, behind;
    for (std::size_t index = 0; index < list.size(); ++index) {
      const bool goes_last = report_walk_detail::judge(last, std::as_const(list[index]), identities, index);
      (goes_last ? behind : order).push_back(index);
    }
    if (behind.empty()) return;
    order.insert(order.end(), behind.begin(), behind.end());
    report_walk_detail::apply_order(list, identities, order);
  });
}

// Cuts one list to its first `cap` findings.
void cut_section(AnalysisReport& report, Pillar pillar, std::size_t cap);

// Orders the smells with a stable sort by `less`.
void sort_smells(AnalysisReport& report, bool (*less)(const SmellFinding&, const SmellFinding&));

}  // namespace ravlet
