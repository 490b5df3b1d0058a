#pragma once
// The steps of the configuration summary: the per-rule aggregate and its JSON text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "findings/smell_kind.h"
#include "util/error.h"

namespace ravlet {

struct AnalysisReport;
struct Config;

struct RuleSummary {
  std::string rule_id;
  std::uint64_t count = 0;
  // Compact JSON text: null, a number, an array of numbers or an object.
  std::string current_threshold;
  std::string config_path;
  std::vector<std::string> sample_file_paths;  // the first two different files, in report order

  RuleSummary(std::string rule_id, std::string current_threshold, std::string config_path);

  // Counts one finding; keeps `sample` while fewer than two different files are held.
  void record(std::optional<std::string> sample);
};

struct ConfigSummary {
  std::uint64_t total_count = 0;
  std::vector<RuleSummary> by_rule;  // rules with findings, by rule_id bytes
};

// `config` supplies every current threshold; sample paths are made relative to `root`.
ConfigSummary summarize_findings(const AnalysisReport& report, const Config& config, std::string_view root);

Expected<std::string> write_configuration_summary(const ConfigSummary& summary);

// The file relative to the root when it lies under it (by components), else unchanged; bytes
// that are not UTF-8 become U+FFFD and separators stay as written.
std::string relative_sample_path(std::string_view root, std::string_view file);

// The rule of a smell kind met for the first time, set under "smells.rules.{kind}".
RuleSummary smell_rule_config_path(SmellKind kind, std::string current_threshold);

}  // namespace ravlet
