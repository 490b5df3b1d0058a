#include "reporter/narrowing.h"

#include <algorithm>
#include <array>

#include "util/path_components.h"

namespace ravlet {
namespace {

constexpr std::uint64_t kDefaultSectionCap = 5;
constexpr std::uint64_t kDefaultSmellKindCap = 3;

bool is_plain_name(std::string_view pattern) { return pattern.find_first_of("*?[/\\") == std::string_view::npos; }

template <typename T>
void truncate_list(std::vector<T>& list, std::uint64_t cap) {
  if (list.size() > cap) list.resize(cap);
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
    if (is_plain_name(pattern)) filter.names.push_back(pattern);
  }
  auto set = GlobSet::build(std::move(globs));
  if (!set) return Error::format("glob patterns failed to compile as a set: {}", set.error().message());
  filter.globs = std::move(*set);
  return filter;
}

bool OutputFilter::matches(std::string_view path) const {
  const std::string text = with_forward_slashes(path);
  if (globs.is_match(text)) return true;

  const std::string root_text = with_forward_slashes(root);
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
  auto file_matches = [&](const auto& finding) { return filter.matches(finding.file); };

  std::erase_if(report.cycles, [&](const CycleFinding& cycle) {
    return std::none_of(cycle.edges.begin(), cycle.edges.end(), file_matches);
  });
  std::erase_if(report.dead_code, [&](const DeadCodeFinding& finding) { return !file_matches(finding); });
  std::erase_if(report.boundaries, [&](const BoundaryViolation& violation) { return !file_matches(violation); });
  std::erase_if(report.duplication, [&](const CloneGroup& group) {
    return std::none_of(group.occurrences.begin(), group.occurrences.end(), file_matches);
  });
  std::erase_if(report.smells, [&](const SmellFinding& smell) { return !file_matches(smell); });
  std::erase_if(report.meta.issues,
                [&](const Diagnostic& issue) { return issue.file.has_value() && !filter.matches(*issue.file); });

  report.meta.files_skipped = report.meta.issues.size();
  return {};
}

void drop_low_confidence_dead_code(std::vector<DeadCodeFinding>& findings) {
  std::erase_if(findings, [](const DeadCodeFinding& finding) { return finding.confidence == Confidence::Low; });
}

void apply_section_filters(AnalysisReport& report, const ScanOptions& options) {
  if (options.duplicates || options.dead_code || options.cycles || options.boundaries || options.smells) {
    if (!options.duplicates) report.duplication.clear();
    if (!options.dead_code) report.dead_code.clear();
    if (!options.cycles) report.cycles.clear();
    if (!options.boundaries) report.boundaries.clear();
    if (!options.smells) report.smells.clear();
  }
  if (options.max) {
    finish_narrowing(report, *options.max, *options.max);
  } else if (options.all) {
    finish_narrowing(report);
  } else {
    finish_narrowing(report, kDefaultSectionCap, kDefaultSmellKindCap);
  }
}

void finish_narrowing(AnalysisReport& report, std::uint64_t section_cap, std::uint64_t smell_kind_cap) {
  recount_totals(report);
  report.truncate_sections(section_cap, smell_kind_cap);
  rebuild_legend(report);
}

bool smell_report_order(const SmellFinding& a, const SmellFinding& b) {
  if (a.kind != b.kind) return smell_kind_name(a.kind) < smell_kind_name(b.kind);
  if (a.action != b.action) return static_cast<int>(a.action) < static_cast<int>(b.action);
  return a.metric > b.metric;
}

void AnalysisReport::truncate_sections(std::uint64_t section_cap, std::uint64_t smell_kind_cap) {
  if (section_cap == 0 && smell_kind_cap == 0) return;
  if (section_cap != 0) {
    truncate_list(cycles, section_cap);
    truncate_list(dead_code, section_cap);
    truncate_list(boundaries, section_cap);
    truncate_list(duplication, section_cap);
  }
  if (smell_kind_cap != 0) {
    std::array<std::uint64_t, kSmellKindCount> kept_per_kind{};
    std::vector<SmellFinding> kept;
    for (SmellFinding& smell : smells) {
      std::uint64_t& count = kept_per_kind[static_cast<std::size_t>(smell.kind)];
      if (count >= smell_kind_cap) continue;
      ++count;
      kept.push_back(std::move(smell));
    }
    smells = std::move(kept);
    if (smells.size() >= 2) std::stable_sort(smells.begin(), smells.end(), smell_report_order);
  }
}

void AnalysisReport::truncate_to_limit(std::uint64_t limit) {
  if (limit == 0) return;
  truncate_list(cycles, limit);
  truncate_list(dead_code, limit);
  truncate_list(boundaries, limit);
  truncate_list(duplication, limit);
  truncate_list(smells, limit);
  rebuild_legend(*this);
}

}  // namespace ravlet
