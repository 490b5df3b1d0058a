/*
 * Counts findings, builds or hands over the identities kept beside the findings, and cuts or
 * reorders one section while keeping those identities in step. finding_identities computes the
 * identities once per report and caches them in report.identities. cut_section and sort_smells
 * apply the same cut or permutation to a section's identities whenever the cache exists.
 */
#include "reporter/report_walk.h"

#include <algorithm>
#include <cassert>
#include <numeric>

namespace ravlet {
namespace {

// Marked maybe_unused because its only caller is an assert, which disappears when NDEBUG is
// defined.
[[maybe_unused]] std::size_t section_size(const AnalysisReport& report, Pillar pillar) {
  std::size_t size = 0;
  for_each_section(report, [&](Pillar section, const auto& list) {
    if (section == pillar) size = list.size();
  });
  return size;
}

}  // namespace

std::size_t count_findings(const AnalysisReport& report) {
  std::size_t count = 0;
  for_each_section(report, [&](Pillar, const auto& list) { count += list.size(); });
  return count;
}

const IdentitiesByPillar& finding_identities(AnalysisReport& report) {
  if (!report.identities) {
    IdentitiesByPillar identities;
    // as_const makes the walk hand out const lists, so computing identities cannot change the
    // findings.
    for_each_section(std::as_const(report), [&](Pillar pillar, const auto& list) {
      std::vector<FindingIdentity>& section = identities[pillar];
      section.reserve(list.size());
      for (const auto& finding : list)
        section.push_back(finding_identity(finding, report.root, report.renamed_modules));
    });
    report.identities = std::move(identities);
  }
  return *report.identities;
}

IdentitiesByPillar take_finding_identities(AnalysisReport& report) {
  finding_identities(report);
  // After the move the cache is reset, so a later finding_identities call computes the identities
  // afresh instead of returning emptied vectors.
  IdentitiesByPillar identities = std::move(*report.identities);
  report.identities.reset();
  return identities;
}

namespace report_walk_detail {

std::vector<FindingIdentity>* section_identities(AnalysisReport& report, Pillar pillar) {
  if (!report.identities) return nullptr;
  std::vector<FindingIdentity>& section = (*report.identities)[pillar];
  // A list changed outside this walk would pair findings with the identities of others.
  assert(section.size() == section_size(report, pillar));
  return &section;
}

}  // namespace report_walk_detail

void cut_section(AnalysisReport& report, Pillar pillar, std::size_t cap) {
  for_each_section(report, [&](Pillar section, auto& list) {
    if (section != pillar || list.size() <= cap) return;
    // The identities are fetched before the cut, while both lists still have the equal sizes the
    // assert checks.
    std::vector<FindingIdentity>* identities = report_walk_detail::section_identities(report, pillar);
    report_walk_detail::keep_first(list, cap);
    if (identities != nullptr) report_walk_detail::keep_first(*identities, cap);
  });
}

void sort_smells(AnalysisReport& report, bool (*less)(const SmellFinding&, const SmellFinding&)) {
  std::vector<FindingIdentity>* identities = report_walk_detail::section_identities(report, Pillar::smells);
  if (identities == nullptr) {
    std::stable_sort(report.smells.begin(), report.smells.end(), less);
    return;
  }
  // When identities exist, an order of indices is sorted instead of the smells themselves, so the
  // same permutation can be applied to both vectors; stable_sort keeps equal smells in their
  // previous order.
  std::vector<std::size_t> order(report.smells.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return less(report.smells[a], report.smells[b]); });
  report_walk_detail::apply_order(report.smells, identities, order);
}

}  // namespace ravlet
