/*
 * Narrows a finished analysis report to the findings a change touches. filter_report_by_diff first
 * resolves every file the findings name into the scope, then removes each finding that its
 * pillar's InDiffScope rule rejects. It then annotates the surviving clone groups, marks kept dead
 * code and smells with a reason, lists the changed source files the scan could not read and sets
 * the mode to diff. The remaining functions turn those unread changes into diagnostics and test
 * whether any kept finding reaches a given action level.
 */
#include "reporter/diff_filter.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "diff/scope.h"
#include "platform/paths.h"
#include "profiles/registry.h"
#include "reporter/report_walk.h"
#include "reporter/scan_report.h"
#include "util/path_components.h"
#include "util/path_order.h"

namespace ravlet {
namespace {

// Reasons written onto every dead-code finding and smell that survives the diff filter.
constexpr std::string_view kDeadCodeReason = "added_unreferenced";
constexpr std::string_view kSmellReason = "introduced_or_touched";

// Null when the module has no file in the map; each caller then treats that module as untouched.
const std::string* module_file(const ModuleFiles& module_files, const std::string& module) {
  auto entry = module_files.find(module);
  return entry == module_files.end() ? nullptr : &entry->second;
}

bool occurrence_touched(const CloneOccurrence& occurrence, const DiffScope& scope) {
  return scope.touches(occurrence.file, occurrence.start_row, occurrence.end_row);
}

// Tells the reader whether the change wrote every copy or copied code that already existed.
std::string clone_scope_note(const CloneGroup& group, const DiffScope& scope) {
  // Occurrences outside the changed lines are the copies that existed before. Example: three
  // occurrences with one touched leave two existing, so the note names the first one's file and
  // row and adds " (+1 more)".
  std::vector<const CloneOccurrence*> existing;
  for (const CloneOccurrence& occurrence : group.occurrences) {
    if (!occurrence_touched(occurrence, scope)) existing.push_back(&occurrence);
  }
  // When every copy was touched, the note counts them instead of pointing at one.
  if (existing.empty()) return fmt::format("{} copies written in this change", group.occurrences.size());
  std::string more = existing.size() == 1 ? std::string() : fmt::format(" (+{} more)", existing.size() - 1);
  return fmt::format("clone of existing code at {}:{}{} — reuse it if possible, or surface to the user if not",
                     existing.front()->file, existing.front()->start_row, more);
}

bool clone_group_touched(const CloneGroup& group, const DiffScope& scope) {
  return std::any_of(group.occurrences.begin(), group.occurrences.end(),
                     [&](const CloneOccurrence& occurrence) { return occurrence_touched(occurrence, scope); });
}

bool line_touched(const std::string& file, std::uint64_t line, std::uint64_t end_line, const DiffScope& scope) {
  // A line of 0 never counts as touched. An end line below the start, such as the 0 that dead code
  // passes, is raised to the start, so a one-line finding checks only its own line.
  return line != 0 && scope.touches(file, line, std::max(end_line, line));
}

// Which findings a change touches: for each pillar, the rule of its own.
struct InDiffScope {
  const DiffScope& scope;
  const ModuleFiles& module_files;

  bool operator()(const CycleFinding& cycle) const { return cycle_touches_diff(cycle, scope, module_files); }
  bool operator()(const DeadCodeFinding& finding) const { return line_touched(finding.file, finding.line, 0, scope); }
  bool operator()(const BoundaryViolation& violation) const {
    return boundary_touches_diff(violation, scope, module_files);
  }
  bool operator()(const CloneGroup& group) const { return clone_group_touched(group, scope); }
  bool operator()(const SmellFinding& smell) const {
    return line_touched(smell.file, smell.line, smell.end_line, scope);
  }
};

// The changed source files that the scan read nothing of: each one it could not read or parse,
// or that lies in a folder it could not walk, named as the scan names what it could not read.
std::vector<std::string> unjudged_changes(const std::vector<std::string>& unread, const DiffScope& scope) {
  std::vector<std::string> unjudged;
  // Nothing unread or nothing changed yields nothing, checked before the scope's file list is
  // copied.
  if (unread.empty() || scope.file_count() == 0) return unjudged;
  std::vector<std::string> changed = scope.files();
  // Only changed files that some language profile handles can be unjudged, so a changed non-source
  // file under an unread folder is not named.
  std::erase_if(changed, [](const std::string& file) { return profile_for_path(file) == nullptr; });
  std::sort(changed.begin(), changed.end(), PathOrder{});
  for (const std::string& path : unread) {
    // Compared in the scope's canonical form, the same form in which the scope supplied the
    // entries of `changed`.
    const std::string canonical = scope.canonical_path(path);
    // In path order a folder's files follow it, so those below the unread path stand together.
    for (auto file = std::lower_bound(changed.begin(), changed.end(), canonical, PathOrder{}); file != changed.end();
         ++file) {
      std::optional<std::vector<std::string_view>> below = components_after_prefix(*file, canonical);
      // The first file not below the unread path ends the search for this path.
      if (!below) break;
      // The name starts from the unread path as the scan gave it, not its canonical form, and
      // appends the components below it.
      std::string name = path;
      for (std::string_view component : *below) name = platform::join_path(name, component);
      unjudged.push_back(std::move(name));
    }
  }
  return unjudged;
}

}  // namespace

bool cycle_touches_diff(const CycleFinding& cycle, const DiffScope& scope, const ModuleFiles& module_files) {
  return std::any_of(cycle.modules.begin(), cycle.modules.end(), [&](const std::string& module) {
    const std::string* file = module_file(module_files, module);
    // A module missing from the map cannot keep the cycle; any member whose file appears in the
    // scope at all does.
    return file != nullptr && scope.contains_file(*file);
  });
}

bool boundary_touches_diff(const BoundaryViolation& violation, const DiffScope& scope,
                           const ModuleFiles& module_files) {
  const std::string* file = module_file(module_files, violation.from_module);
  return file != nullptr && scope.touches(*file, violation.line, violation.line);
}

namespace {

// Every file the rules above will ask the scope about.
std::vector<std::string_view> files_in_question(const AnalysisReport& report, const ModuleFiles& module_files) {
  // Duplicates are kept; the same file may be listed many times.
  std::vector<std::string_view> files;
  auto add_module = [&](const std::string& module) {
    if (const std::string* file = module_file(module_files, module)) files.push_back(*file);
  };
  for (const CycleFinding& cycle : report.cycles) {
    for (const std::string& module : cycle.modules) add_module(module);
  }
  for (const BoundaryViolation& violation : report.boundaries) add_module(violation.from_module);
  for (const DeadCodeFinding& finding : report.dead_code) files.push_back(finding.file);
  for (const CloneGroup& group : report.duplication) {
    for (const CloneOccurrence& occurrence : group.occurrences) files.push_back(occurrence.file);
  }
  for (const SmellFinding& smell : report.smells) files.push_back(smell.file);
  return files;
}

}  // namespace

void resolve_report_paths(const AnalysisReport& report, const ModuleFiles& module_files, const DiffScope& paths) {
  paths.resolve_paths(files_in_question(report, module_files));
}

void filter_report_by_diff(AnalysisReport& report, const DiffScope& scope, const ModuleFiles& module_files) {
  // Every path the predicates will query is resolved before any of them runs.
  resolve_report_paths(report, module_files, scope);
  // retain keeps each finding for which the InDiffScope overload matching its type returns true.
  retain(report, InDiffScope{scope, module_files});
  for (CloneGroup& group : report.duplication) {
    std::string note = clone_scope_note(group, scope);
    // A non-empty hint already present stays in front, joined with a semicolon, so the scope note
    // never replaces it.
    if (group.hint.has_value() && !group.hint->empty()) note = fmt::format("{}; {}", *group.hint, note);
    group.hint = std::move(note);
  }
  for (DeadCodeFinding& finding : report.dead_code) finding.reason = kDeadCodeReason;
  for (SmellFinding& smell : report.smells) smell.reason = kSmellReason;
  // Computed after the narrowing from the report's unread paths; an empty scope gives an empty
  // list.
  report.unjudged_changes = unjudged_changes(report.unread_paths, scope);
  // The mode is set even for an empty scope; no totals are recounted here.
  report.meta.mode = ScanMode::diff;
}

std::vector<Diagnostic> unjudged_change_notices(const AnalysisReport& report, std::string_view consequence) {
  std::vector<Diagnostic> notices;
  notices.reserve(report.unjudged_changes.size());
  for (const std::string& file : report.unjudged_changes) {
    notices.push_back(
        Diagnostic{Stage::diff, file, fmt::format("changed, but could not be read or parsed, so {}", consequence)});
  }
  return notices;
}

bool report_has_finding_at_level(const AnalysisReport& report, ActionLevel level) {
  bool found = false;
  // Once a match is found, the short-circuit skips scanning the remaining lists.
  for_each_section(report, [&](Pillar, const auto& list) {
    found = found || std::any_of(list.begin(), list.end(),
                                 [&](const auto& finding) { return is_at_or_above(finding.action, level); });
  });
  return found;
}

}  // namespace ravlet
