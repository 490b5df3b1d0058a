/*
 * Builds the JSON configuration summary of a scan: one entry per rule that has findings, with its
 * count, the current setting as JSON text, the configuration key that controls it and up to two
 * sample file paths. summarize_findings folds the report's cycles, dead code, boundary violations,
 * duplication and smells into a map keyed by rule id, so entries come out in ascending id order.
 * write_configuration_summary renders that as pretty JSON, and build_configuration_summary loads
 * the configuration, runs the pipeline and chains the two.
 */
#include "config_summary/config_summary.h"
#include "config_summary/rule_summary.h"

#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "config/load.h"
#include "findings/diagnostic.h"
#include "pipeline/pipeline.h"
#include "platform/console.h"
#include "reporter/scan_report.h"
#include "scan_context/scan_context.h"
#include "tolvin/triage_suppression.h"
#include "util/json_read.h"
#include "util/json_write.h"
#include "util/path_components.h"
#include "util/utf8_text.h"

namespace ravlet {
namespace {

constexpr std::size_t kMaxSamples = 2;

using RuleMap = std::map<std::string, RuleSummary>;

// A fixed rule that is listed only when it has findings.
template <typename Findings, typename SampleOf>
void summarize_fixed_rule(RuleMap& rules, RuleSummary rule, const Findings& findings, SampleOf sample_of) {
  // A rule with no findings is left out rather than listed with count 0.
  if (findings.empty()) return;
  // The id is copied before rule is moved into the map, and insert_or_assign replaces any entry
  // that already holds this id.
  std::string id = rule.rule_id;
  RuleSummary& entry = rules.insert_or_assign(std::move(id), std::move(rule)).first->second;
  for (const auto& finding : findings) entry.record(sample_of(finding));
}

// The text a threshold is kept as.
template <typename Write>
std::string threshold_text(Write write) {
  std::string text;
  JsonWriter writer(text);
  write(writer);
  return text;
}

std::string dead_code_switches(const DeadCode& dead_code) {
  return threshold_text([&](JsonWriter& writer) {
    writer.begin_object();
    for (const auto& [key, on] : {std::pair{"unused_imports", dead_code.unused_imports},
                                  std::pair{"unused_methods", dead_code.unused_methods},
                                  std::pair{"unused_properties", dead_code.unused_properties},
                                  std::pair{"unused_variables", dead_code.unused_variables}}) {
      writer.key(key).boolean(on);
    }
    writer.end_object();
  });
}

// The first configured rule whose label is the violation's; null when none is.
std::string boundary_threshold(const Boundaries& boundaries, std::string_view label) {
  for (const ForbiddenRule& rule : boundaries.forbidden) {
    // The violation label is matched against from -x-> to rebuilt from each rule. The first match
    // wins, and no match gives the JSON literal null.
    if (fmt::format("{} -x-> {}", rule.from, rule.to) != label) continue;
    return threshold_text([&](JsonWriter& writer) {
      writer.begin_object();
      writer.key("from").text(rule.from);
      writer.key("to").text(rule.to);
      writer.end_object();
    });
  }
  return "null";
}

std::string smell_threshold(const std::set<std::uint32_t>& thresholds) {
  return threshold_text([&](JsonWriter& writer) {
    // One distinct threshold is written bare and several as an array, ascending because they come
    // from a set: {10} gives 10 and {10, 15} gives [10,15].
    if (thresholds.size() == 1) {
      writer.unsigned_number(*thresholds.begin());
      return;
    }
    writer.begin_array();
    for (std::uint32_t threshold : thresholds) writer.unsigned_number(threshold);
    writer.end_array();
  });
}

}  // namespace

RuleSummary::RuleSummary(std::string rule_id, std::string current_threshold, std::string config_path)
    : rule_id(std::move(rule_id)), current_threshold(std::move(current_threshold)), config_path(std::move(config_path)) {}

void RuleSummary::record(std::optional<std::string> sample) {
  // Every finding counts, but a sample is kept only when present and fewer than two are held. A
  // sample equal to the first kept path is skipped, so two findings in one file do not fill both
  // slots.
  ++count;
  if (!sample || sample_file_paths.size() >= kMaxSamples) return;
  if (!sample_file_paths.empty() && sample_file_paths.front() == *sample) return;
  sample_file_paths.push_back(std::move(*sample));
}

RuleSummary smell_rule_config_path(SmellKind kind, std::string current_threshold) {
  const std::string_view name = smell_kind_name(kind);
  // The rule id is the kind's name and its configuration key is smells.rules.<name>.
  return RuleSummary(std::string(name), std::move(current_threshold), fmt::format("smells.rules.{}", name));
}

std::string relative_sample_path(std::string_view root, std::string_view file) {
  std::string_view relative = file;
  // The remaining components are views into file, so the suffix starts at the first one's offset.
  // A file equal to root gives an empty path, and a file outside root is kept whole.
  if (const auto rest = components_after_prefix(file, root)) {
    // Keep the file's own spelling of what follows the root.
    relative = rest->empty() ? std::string_view() : file.substr(static_cast<std::size_t>(rest->front().data() - file.data()));
  }
  return decode_utf8_lossy(relative);
}

ConfigSummary summarize_findings(const AnalysisReport& report, const Config& config, std::string_view root) {
  RuleMap rules;
  auto sample = [root](std::string_view file) { return std::optional<std::string>(relative_sample_path(root, file)); };

  summarize_fixed_rule(rules, RuleSummary("cycles", "null", "action.cycles"), report.cycles,
                       [&](const CycleFinding& cycle) {
                         // A cycle with no edges is counted without a sample.
                         return cycle.edges.empty() ? std::nullopt : sample(cycle.edges.front().file);
                       });
  summarize_fixed_rule(rules, RuleSummary("dead_code", dead_code_switches(config.dead_code), "dead_code"),
                       report.dead_code, [&](const DeadCodeFinding& finding) { return sample(finding.file); });

  for (const BoundaryViolation& violation : report.boundaries) {
    auto found = rules.find(violation.rule);
    if (found == rules.end()) {
      // A boundary rule's threshold is looked up only when its first violation creates the entry;
      // later violations only record.
      found = rules
                  .emplace(violation.rule, RuleSummary(violation.rule, boundary_threshold(config.boundaries, violation.rule),
                                                       "boundaries.forbidden"))
                  .first;
    }
    found->second.record(sample(violation.file));
  }

  const std::string duplication_threshold = std::to_string(config.duplication.threshold);
  summarize_fixed_rule(rules, RuleSummary("duplication", duplication_threshold, "duplication.threshold"),
                       report.duplication, [&](const CloneGroup& group) {
                         return group.occurrences.empty() ? std::nullopt : sample(group.occurrences.front().file);
                       });

  std::map<SmellKind, std::set<std::uint32_t>> smell_thresholds;
  // A first pass gathers every threshold seen per kind, so the entry made at a kind's first
  // finding already carries all of them. Two findings of one kind with thresholds 10 and 15 give
  // [10,15].
  for (const SmellFinding& smell : report.smells) smell_thresholds[smell.kind].insert(smell.threshold);
  for (const SmellFinding& smell : report.smells) {
    const std::string name(smell_kind_name(smell.kind));
    auto found = rules.find(name);
    if (found == rules.end()) {
      found = rules.emplace(name, smell_rule_config_path(smell.kind, smell_threshold(smell_thresholds[smell.kind]))).first;
    }
    found->second.record(sample(smell.file));
  }

  ConfigSummary summary;
  for (auto& [id, rule] : rules) {
    // total_count is the sum of the per-rule counts, including findings that left no sample.
    summary.total_count += rule.count;
    summary.by_rule.push_back(std::move(rule));
  }
  return summary;
}

Expected<std::string> write_configuration_summary(const ConfigSummary& summary) {
  std::string text;
  JsonWriter writer(text, JsonLayout::pretty, BadUtf8::refuse);
  writer.begin_object();
  writer.key("total_count").unsigned_number(summary.total_count);
  writer.key("by_rule");
  writer.begin_array();
  for (const RuleSummary& rule : summary.by_rule) {
    // Each threshold text is parsed back into ordered JSON so it is embedded as a value with its
    // key order kept. Text that does not parse aborts the whole summary.
    Expected<nlohmann::ordered_json> threshold = read_json_in_order(rule.current_threshold);
    if (!threshold) return std::move(threshold).error().context("serializing configuration summary");
    writer.begin_object();
    writer.key("rule_id").text(rule.rule_id);
    writer.key("count").unsigned_number(rule.count);
    writer.key("current_threshold").value(*threshold);
    writer.key("config_path").text(rule.config_path);
    writer.key("sample_file_paths");
    writer.begin_array();
    for (const std::string& path : rule.sample_file_paths) writer.text(path);
    writer.end_array();
    writer.end_object();
  }
  writer.end_array();
  writer.end_object();
  // With BadUtf8::refuse, text that is not valid UTF-8 surfaces here as the writer's status rather
  // than in the output.
  if (Status written = writer.status(); !written) {
    return std::move(written).error().context("serializing configuration summary");
  }
  return text;
}

Expected<std::string> build_configuration_summary(const ScanContext& context, std::optional<std::uint64_t> threshold,
                                                  const ScanObserver& observer) {
  // The counts leave out what the configuration accepts: what changes that is told after the
  // scan, which names the groups with a copy at a place, in place of the strict road's lines.
  context.config().hiding_notices_shown();
  // A summary of the built-in configuration in place of one set aside would pass for the user's.
  Expected<const Config*> strict = context.config().as_written();
  if (!strict) return std::move(strict).error().context("loading configuration for summary");
  // The copy takes the threshold given to this call, so the reported duplication threshold matches
  // the one passed to the pipeline.
  Config config = **strict;
  if (threshold) config.duplication.threshold = *threshold;

  // The scan runs on the lenient load of the same read, which a strict success equals.
  Expected<AnalysisReport> report = run_pipeline(context, threshold, nullptr, observer);
  if (!report) return std::move(report).error();
  // Notices go to stderr, and only when format_diagnostic_lines yields text, so the returned JSON
  // stays on its own.
  if (std::optional<std::string> notices = format_diagnostic_lines(hiding_notices(context, &*report))) {
    platform::write_stderr(*notices + "\n");
  }
  return write_configuration_summary(summarize_findings(*report, config, context.root()));
}

}  // namespace ravlet
