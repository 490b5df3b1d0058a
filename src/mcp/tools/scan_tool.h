#pragma once
// The scan tool's own pieces: its arguments, the warning for a path below a repository's top,
// and the compact result an agent reads.

#include <cstdint>
#include <optional>
#include <string>

#include "mcp/arguments/tool_arguments.h"
#include "mcp/rpc/rpc.h"
#include "reporter/scan_report.h"

namespace ravlet::mcp {

struct ScanArgs {
  std::string path;
  std::optional<std::uint64_t> threshold;
  std::uint64_t limit = 0;
  bool diff = true;
  bool record = true;
};

// Read strictly, by name or by position in this order.
extern const ToolArguments<ScanArgs> kScanArguments;

// A warning when `path` lies below the top directory of a repository.
std::optional<std::string> subdirectory_scope_warning(const std::string& path);

// The pretty result text: a short meta block and the five finding lists, text that is not UTF-8
// written with U+FFFD as the report's JSON writes it.
std::string render_tool_scan_result(const AnalysisReport& report);

}  // namespace ravlet::mcp
