/*
 * Narrows a report for printing. Output globs compile into an OutputFilter that matches a path as
 * given, relative to the root, or by a plain component name. Filters such as that one, the
 * low-confidence dead-code drop and the smell-kind cap only remove findings through retain.
 * finish_narrowing then recounts totals from what the filters left, applies the per-section and
 * per-kind caps and rebuilds the legend; apply_section_filters afterwards empties the sections the
 * switches leave out.
 */
#include "reporter/narrowing.h"

#include <algorithm>
#include <array>

#include "reporter/legend.h"
#include "reporter/report_walk.h"
#include "util/path_components.h"

namespace ravlet {
namespace {

constexpr std::uint64_t kDefaultSectionCap = 5;
constexpr std::uint64_t kDefaultSmellKindCap = 3;

// A pattern with none of these characters is a plain name, also matched against whole path
// components.
bool is_plain_name(std::string_view pattern) { return pattern.find_first_of("*?[/\\") == std::string_view::npos; }

// A finding stays when a file it names matches: for cycles and clone groups, any one of them.
struct InOutputFilter {
  const OutputFilter& filter;

  // A cycle is judged by the files of its edges, not by its module names.
  bool operator()(const CycleFinding& cycle) const {
    return std::any_of(cycle.edges.begin(), cycle.edges.end(),
                       [&](const CycleEdge& edge) { return filter.matches(edge.file); });
  }
  bool operator()(const CloneGroup& group) const {
    return std::any_of(group.occurrences.begin(), group.occurrences.end(),
                       [&](const CloneOccurrence& occurrence) { return filter.matches(occurrence.file); });
  }
  // Every other finding type names one file.
  bool operator()(const auto& finding) const { return filter.matches(finding.file); }
};

// The first `cap` smells of each kind stay; the other sections are not capped by kind.
struct SmellKindCap {
  // truncate_sections builds this only with a non-zero cap; a cap of 0 would keep no smells.
  std::uint64_t cap = 0;
  std::array<std::uint64_t, kSmellKindCount> kept_per_kind{};

  // Counts persist across calls, so one instance must see the smells in report order. Example: cap
  // 3 over kinds A A B A A keeps all but the last A.
  bool operator()(const SmellFinding& smell) {
    std::uint64_t& count = kept_per_kind[static_cast<std::size_t>(smell.kind)];
    if (count >= cap) return false;
    ++count;
    return true;
  }
  bool operator()(const auto&) const { return true; }
};

struct SureDeadCode {
  // Only Low confidence is dropped; every other section passes untouched.
  bool operator()(const DeadCodeFinding& finding) const { return finding.confidence != Confidence::Low; }
  bool operator()(const auto&) const { return true; }
};

constexpr std::array<Pillar, 4> kPlainSections = {Pillar::cycles, Pillar::dead_code, Pillar::boundaries,
                                                  Pillar::duplication};

SmellTotals count_smell_kinds(const std::vector<SmellFinding>& smells) {
  SmellTotals totals;
  // Totals are keyed by the kind's name string.
  for (const SmellFinding& smell : smells) ++totals[std::string(smell_kind_name(smell.kind))];
  return totals;
}

void recount_totals(AnalysisReport& report) {
  ScanMeta& meta = report.meta;
  meta.cycles_total = report.cycles.size();
  meta.dead_code_total = report.dead_code.size();
  meta.duplication_total = report.duplication.size();
  meta.boundaries_total = report.boundaries.size();
  meta.smells_total = report.smells.size();
  meta.smell_totals = count_smell_kinds(report.smells);
}

// Every section, unless section switches are given: then the sections they name.
bool section_shown(const ScanOptions& options, Pillar pillar) {
  // With no section switch set, every section shows.
  if (!options.duplicates && !options.dead_code && !options.cycles && !options.boundaries && !options.smells) {
    return true;
  }
  switch (pillar) {
    case Pillar::cycles:
      return options.cycles;
    case Pillar::dead_code:
      return options.dead_code;
    case Pillar::boundaries:
      return options.boundaries;
    case Pillar::duplication:
      return options.duplicates;
    case Pillar::smells:
      return options.smells;
  }
  return true;
}

}  // namespace

Expected<OutputFilter> OutputFilter::compile(std::string_view root, const std::vector<std::string>& patterns) {
  OutputFilter filter;
  filter.root = std::string(root);
  std::vector<Glob> globs;
  globs.reserve(patterns.size());
  for (const std::string& pattern : patterns) {
    auto glob = Glob::parse(pattern, {.literal_separator = false});
    if (!glob) return Error::format("invalid glob pattern ({}): {}", pattern, glob.error().message());
    globs.push_back(std::move(*glob));
    // Plain names go into `names` as well as the glob set, for the component match in `matches`.
    if (is_plain_name(pattern)) filter.names.push_back(pattern);
  }
  auto set = GlobSet::build(std::move(globs));
  if (!set) return Error::format("glob patterns failed to compile as a set: {}", set.error().message());
  filter.globs = std::move(*set);
  return filter;
}

bool OutputFilter::matches(std::string_view path) const {
  const std::string text = with_forward_slashes(path);
  // Both path and root are compared with forward slashes, so backslash-separated paths match the
  // same patterns.
  if (globs.is_match(text)) return true;

  const std::string root_text = with_forward_slashes(root);
  // Only a path lying under the root is matched again by its joined tail.
  if (const auto below_root = components_after_prefix(text, root_text)) {
    if (globs.is_match(join_path_components(*below_root))) return true;
  }
  const std::vector<std::string_view> components = path_components(text);

  // The root-relative components are a tail of the path's own, so the path's cover both.
  for (const std::string& name : names) {
    if (std::find(components.begin(), components.end(), name) != components.end()) return true;
  }
  return false;
}

Status apply_output_glob(AnalysisReport& report, std::string_view root, const std::vector<std::string>& patterns) {
  if (patterns.empty()) return {};
  auto compiled = OutputFilter::compile(root, patterns);
  if (!compiled) return std::move(compiled).error();
  const OutputFilter& filter = *compiled;
  retain(report, InOutputFilter{filter});
  std::erase_if(report.meta.issues,
                [&](const Diagnostic& issue) { return issue.file.has_value() && !filter.matches(*issue.file); });
  std::erase_if(report.unjudged_changes, [&](const std::string& file) { return !filter.matches(file); });

  // The skipped count becomes the number of issues the filter left.
  report.meta.files_skipped = report.meta.issues.size();
  return {};
}

void drop_low_confidence_dead_code(AnalysisReport& report) { retain(report, SureDeadCode{}); }

void apply_section_filters(AnalysisReport& report, const ScanOptions& options) {
  // `max` takes precedence over `all` when both are set, and sets both caps to the same value.
  if (options.max) {
    finish_narrowing(report, *options.max, *options.max);
  } else if (options.all) {
    finish_narrowing(report);
  } else {
    finish_narrowing(report, kDefaultSectionCap, kDefaultSmellKindCap);
  }
  // Hidden after the totals are taken, like a cap, so that they still count the hidden findings.
  for (Pillar pillar : kAllPillars) {
    if (section_shown(options, pillar)) continue;
    cut_section(report, pillar, 0);
    report.hidden_sections.push_back(pillar);
  }
  // The legend is rebuilt only when a section was hidden, so it loses the explanations of emptied
  // sections.
  if (!report.hidden_sections.empty()) report.meta.legend = build_legend(report);
}

void finish_narrowing(AnalysisReport& report, std::uint64_t section_cap, std::uint64_t smell_kind_cap) {
  // Totals are taken before the caps, so they still count the findings the caps cut.
  recount_totals(report);
  report.truncate_sections(section_cap, smell_kind_cap);
  report.meta.legend = build_legend(report);
}

bool smell_report_order(const SmellFinding& a, const SmellFinding& b) {
  // Kinds group by their name strings, not by enum value.
  if (a.kind != b.kind) return smell_kind_name(a.kind) < smell_kind_name(b.kind);
  // The lower numeric action level comes first.
  if (a.action != b.action) return static_cast<int>(a.action) < static_cast<int>(b.action);
  return a.metric > b.metric;
}

void AnalysisReport::truncate_sections(std::uint64_t section_cap, std::uint64_t smell_kind_cap) {
  // A section cap of 0 leaves these sections whole; smells are never cut here by section, only by
  // kind.
  if (section_cap != 0) {
    for (Pillar pillar : kPlainSections) cut_section(*this, pillar, section_cap);
  }
  if (smell_kind_cap != 0) {
    retain(*this, SmellKindCap{smell_kind_cap});
    // After the cap, smells are re-sorted into display order; fewer than two need no sort.
    if (smells.size() >= 2) sort_smells(*this, smell_report_order);
  }
}

void AnalysisReport::truncate_to_limit(std::uint64_t limit) {
  // A limit of 0 means no limit; otherwise every pillar, smells included, is cut to the limit.
  if (limit == 0) return;
  for (Pillar pillar : kAllPillars) cut_section(*this, pillar, limit);
}

}  // namespace ravlet
