#pragma once
// The result of one scan: the five finding lists, the scan's counts and problems, and the
// legend. The pipeline builds it; filters change it in place; renderers only read it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "findings/diagnostic.h"
#include "findings/explanation.h"
#include "findings/finding_identity.h"
#include "findings/records.h"
#include "util/error.h"

namespace ravlet {

enum class ScanMode : std::uint8_t { full = 0, diff = 1 };

std::string_view scan_mode_name(ScanMode mode);

// Smell-kind name to count, in byte order of the names; kinds without findings have no entry.
using SmellTotals = std::map<std::string, std::uint64_t>;

struct ScanMeta {
  ScanMode mode = ScanMode::full;
  bool boundaries_configured = false;
  std::uint64_t internal_edges = 0;
  std::uint64_t external_edges = 0;
  std::uint64_t files_skipped = 0;  // issues counted when gathered; later additions are not counted
  std::uint64_t analyzed_files = 0;
  std::uint64_t source_lines = 0;
  // Totals count the filtered lists but not what the caps cut, so they may exceed the lists.
  std::uint64_t cycles_total = 0;
  std::uint64_t dead_code_total = 0;
  std::uint64_t duplication_total = 0;
  std::uint64_t boundaries_total = 0;
  std::uint64_t smells_total = 0;
  SmellTotals smell_totals;
  std::vector<std::string> unmatched_boundary_rules;
  std::vector<Diagnostic> issues;
  std::vector<Explanation> legend;  // not part of the JSON form
};

struct ReportJsonOptions {
  // Writes "files_skipped" and "issues": RAVLET_SCAN_DIAGNOSTICS or RAVLET_TIMING present,
  // as the command's door reads them.
  bool scan_diagnostics = false;
};

struct AnalysisReport {
  ScanMeta meta;
  std::vector<CycleFinding> cycles;
  std::vector<DeadCodeFinding> dead_code;
  std::vector<BoundaryViolation> boundaries;
  std::vector<CloneGroup> duplication;
  std::vector<SmellFinding> smells;
  // Module name to its file, for internal modules only; the diff filter reads it. Not serialized.
  std::unordered_map<std::string, std::string> module_files;
  // The root as the scan was given it, which the findings' files are spelled from: identities
  // name each file below it. Not serialized.
  std::string root;
  // The scan's modules that earlier versions named otherwise, for the identities they left
  // verdicts, accept texts and baselines under. Not serialized.
  RenamedModules renamed_modules;
  // Each finding's identity, beside its finding, once something asked for them (report_walk.h
  // computes them and keeps them paired). Not serialized.
  std::optional<IdentitiesByPillar> identities;
  // The sections the command line's section switches left out, in walk order: their lists are
  // empty, but their totals still count what they hold, as a section nobody asked to see is not
  // a clean one. Not serialized.
  std::vector<Pillar> hidden_sections;
  // The notices of `[accept]` texts that name a copy's place, with the groups the scan found there
  // before anything was hidden or narrowed (they are among `meta.issues` too). Answers read them
  // through tolvin's `hiding_notices`, with the configuration's own. Not serialized.
  std::vector<Diagnostic> accept_place_notices;
  // The files the scan could not read or parse, and the folders it could not walk, as the scan
  // names them: nothing is known of what they hold. Not serialized.
  std::vector<std::string> unread_paths;
  // After a diff's narrowing, the changed source files among those, or below those folders: a
  // change the report cannot judge, which `--fail-on-new` and the gate name. Not serialized.
  std::vector<std::string> unjudged_changes;

  // Cuts the four non-smell lists to `section_cap` entries and keeps at most `smell_kind_cap`
  // smells per kind, then orders the smells for display; 0 lifts a cap. Totals stay.
  void truncate_sections(std::uint64_t section_cap, std::uint64_t smell_kind_cap);
  // Cuts every list, smells included, to `limit` entries; 0 does nothing at all. Totals and
  // legend stay for the narrowing's closing step.
  void truncate_to_limit(std::uint64_t limit);

  // The generic JSON value of the text `render_report_json` prints: object members sorted by key.
  // Without options, without the issues.
  Expected<nlohmann::json> to_json_value() const;
  Expected<nlohmann::json> to_json_value(ReportJsonOptions options) const;
};

}  // namespace ravlet
