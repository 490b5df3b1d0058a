#pragma once
// The names under which the server lists its tools. They live below both the tool table that
// serves them and the installer, whose skill and notes tell an agent what to call, so the two
// cannot disagree without the installer depending on the server.

#include <string_view>

namespace ravlet::mcp {

inline constexpr std::string_view kScanToolName = "pilk_sniff";
inline constexpr std::string_view kConfigurationSummaryToolName = "get_configuration_summary";
inline constexpr std::string_view kGateToolName = "pilk_gate";
inline constexpr std::string_view kExplainToolName = "pilk_explain";
inline constexpr std::string_view kTriageToolName = "tolvin_triage";
inline constexpr std::string_view kValueReportToolName = "tolvin_report";

}  // namespace ravlet::mcp
