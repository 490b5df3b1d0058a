#include "config_summary/config_summary.h"
#include "config_summary/rule_summary.h"

#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "config/load.h"
#include "pipeline/pipeline.h"
#include "reporter/report.h"
#include "scan_context/scan_context.h"
#include "util/path_components.h"
#include "util/utf8_text.h"

namespace ravlet {
namespace {

constexpr std::size_t kMaxSamples = 2;

using RuleMap = std::map<std::string, RuleSummary>;

// A fixed rule that is listed only when it has findings.
template <typename Findings, typename SampleOf>
void summarize_fixed_rule(RuleMap& rules, RuleSummary rule, const Findings& findings, SampleOf sample_of) {
  if (findings.empty()) return;
  std::string id = rule.rule_id;
  RuleSummary& entry = rules.insert_or_assign(std::move(id), std::move(rule)).first->second;
  for (const auto& finding : findings) entry.record(sample_of(finding));
}

nlohmann::ordered_json dead_code_switches(const DeadCode& dead_code) {
  nlohmann::ordered_json switches = nlohmann::ordered_json::object();
  switches["unused_imports"] = dead_code.unused_imports;
  switches["unused_methods"] = dead_code.unused_methods;
  switches["unused_properties"] = dead_code.unused_properties;
  switches["unused_variables"] = dead_code.unused_variables;
  return switches;
}

// The first configured rule whose label is the violation's; null when none is.
nlohmann::ordered_json boundary_threshold(const Boundaries& boundaries, std::string_view label) {
  for (const ForbiddenRule& rule : boundaries.forbidden) {
    if (fmt::format("{} -x-> {}", rule.from, rule.to) != label) continue;
    nlohmann::ordered_json sides = nlohmann::ordered_json::object();
    sides["from"] = rule.from;
    sides["to"] = rule.to;
    return sides;
  }
  return nullptr;
}

nlohmann::ordered_json smell_threshold(const std::set<std::uint32_t>& thresholds) {
  if (thresholds.size() == 1) return *thresholds.begin();
  return nlohmann::ordered_json(std::vector<std::uint32_t>(thresholds.begin(), thresholds.end()));
}

}  // namespace

RuleSummary::RuleSummary(std::string rule_id, nlohmann::ordered_json current_threshold, std::string config_path)
    : rule_id(std::move(rule_id)), current_threshold(std::move(current_threshold)), config_path(std::move(config_path)) {}

void RuleSummary::record(std::optional<std::string> sample) {
  ++count;
  if (!sample || sample_file_paths.size() >= kMaxSamples) return;
  if (!sample_file_paths.empty() && sample_file_paths.front() == *sample) return;
  sample_file_paths.push_back(std::move(*sample));
}

RuleSummary smell_rule_config_path(SmellKind kind, nlohmann::ordered_json current_threshold) {
  const std::string_view name = smell_kind_name(kind);
  return RuleSummary(std::string(name), std::move(current_threshold), fmt::format("smells.rules.{}", name));
}

std::string relative_sample_path(std::string_view root, std::string_view file) {
  std::string_view relative = file;
  if (const auto rest = components_after_prefix(file, root)) {
    // Keep the file's own spelling of what follows the root.
    relative = rest->empty() ? std::string_view() : file.substr(static_cast<std::size_t>(rest->front().data() - file.data()));
  }
  return decode_utf8_lossy(relative);
}

ConfigSummary summarize_findings(const AnalysisReport& report, const Config& config, std::string_view root) {
  RuleMap rules;
  auto sample = [root](std::string_view file) { return std::optional<std::string>(relative_sample_path(root, file)); };

  summarize_fixed_rule(rules, RuleSummary("cycles", nullptr, "action.cycles"), report.cycles,
                       [&](const CycleFinding& cycle) {
                         return cycle.edges.empty() ? std::nullopt : sample(cycle.edges.front().file);
                       });
  summarize_fixed_rule(rules, RuleSummary("dead_code", dead_code_switches(config.dead_code), "dead_code"),
                       report.dead_code, [&](const DeadCodeFinding& finding) { return sample(finding.file); });

  for (const BoundaryViolation& violation : report.boundaries) {
    auto found = rules.find(violation.rule);
    if (found == rules.end()) {
      found = rules
                  .emplace(violation.rule, RuleSummary(violation.rule, boundary_threshold(config.boundaries, violation.rule),
                                                       "boundaries.forbidden"))
                  .first;
    }
    found->second.record(sample(violation.file));
  }

  summarize_fixed_rule(rules, RuleSummary("duplication", config.duplication.threshold, "duplication.threshold"),
                       report.duplication, [&](const CloneGroup& group) {
                         return group.occurrences.empty() ? std::nullopt : sample(group.occurrences.front().file);
                       });

  std::map<SmellKind, std::set<std::uint32_t>> smell_thresholds;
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
    summary.total_count += rule.count;
    summary.by_rule.push_back(std::move(rule));
  }
  return summary;
}

Expected<std::string> write_configuration_summary(const ConfigSummary& summary) {
  nlohmann::ordered_json by_rule = nlohmann::ordered_json::array();
  for (const RuleSummary& rule : summary.by_rule) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["rule_id"] = rule.rule_id;
    entry["count"] = rule.count;
    entry["current_threshold"] = rule.current_threshold;
    entry["config_path"] = rule.config_path;
    entry["sample_file_paths"] = rule.sample_file_paths;
    by_rule.push_back(std::move(entry));
  }
  nlohmann::ordered_json document = nlohmann::ordered_json::object();
  document["total_count"] = summary.total_count;
  document["by_rule"] = std::move(by_rule);
  try {
    return document.dump(2);
  } catch (const nlohmann::ordered_json::exception& error) {
    return Error(error.what()).context("serializing configuration summary");
  }
}

Expected<std::string> build_configuration_summary(const ScanContext& context, std::optional<std::uint64_t> threshold,
                                                  const ScanObserver& observer) {
  Expected<const Config*> strict = context.config().strict();
  if (!strict) return std::move(strict).error().context("loading configuration for summary");
  Config config = **strict;
  if (threshold) config.duplication.threshold = *threshold;

  // The scan runs on the lenient load of the same read, which a strict success equals.
  Expected<AnalysisReport> report = run_pipeline(context, threshold, nullptr, observer);
  if (!report) return std::move(report).error();
  return write_configuration_summary(summarize_findings(*report, config, context.root()));
}

}  // namespace ravlet
